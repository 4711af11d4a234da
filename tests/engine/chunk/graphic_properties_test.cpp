// Graphic and attachment properties of a chunk, the size and field
// changes, and ResetGraphicDimensions and ExportGraphic.
#include "removal_fixture.h"

#include "chunk/graphic_properties.h"
#include "session/attachment_services.h"
#include "support/mime_part_items.h"
#include "support/datadir.h"

#include "nnotes/attach.h"
#include "nnotes/formula.h"
#include "nnotes/nsfitem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

// A read past the record's end gives 0, so a 0 can also mean the record is too short. The copy
// avoids an unaligned access into the record data.
WORD Word(const RecordNode* n, DWORD at) {
  WORD w = 0;
  if (at + 2 <= n->Length) std::memcpy(&w, n->Data + at, 2);
  return w;
}

// Builds just enough of a GIF for a size probe: the signature, then width and height with the low
// byte first, so 300 is stored as 2C 01. The filler brings it to 40 bytes, and it is not a picture
// a decoder could open.
std::string Gif(WORD w, WORD h) {
  std::string s = "GIF89a";
  s += static_cast<char>(w & 0xFF);
  s += static_cast<char>(w >> 8);
  s += static_cast<char>(h & 0xFF);
  s += static_cast<char>(h >> 8);
  return s + std::string(30, '\x01');
}

class GraphicPropertyTest : public RewritingPassTest {
 protected:
  // Defines a new chunk on every call, so the answer reflects the item as it is stored now and not
  // the state of an earlier chunk.
  std::string Text(const char* property, const char* definition = "Graphic 1") {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    char buffer[256] = {};
    chunk->GetPropertyText(property, buffer, sizeof buffer);
    return buffer;
  }
  // The node belongs to the stored item, so tests look it up again after each change instead of
  // keeping the old pointer. Null means no record has the signature.
  RecordNode* First(WORD signature) {
    for (RecordNode* n : StoredNodes())
      if (n->Signature == signature) return n;
    return nullptr;
  }
};

// A paragraph holding a graphic record of the given size and flags, then
// what follows it.
CdBuilder WithGraphic(WORD width, WORD height, int resize, int flags) {
  // The paragraph is left open after the graphic record, so that callers can append the image
  // header, segments or bitmap that belong to it.
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "x");
  b.Add(0x0099, {{"DestWidth", width}, {"DestHeight", height}, {"Resize", resize}, {"Version", 2}, {"Flags", flags}});
  return b;
}

TEST_F(GraphicPropertyTest, SizesRatiosAndUnits) {
  // Sizes are in twips here, 1440 to the inch, so 1440 by 2880 reads as 1.000 by 2.000 inches. The
  // record alone would give a ratio of 0.5; the 2.0000 expected below shows that the image
  // header's 200 by 100 wins.
  CdBuilder twips = WithGraphic(1440, 2880, 1, 0);
  twips.ImageHeader(1, 200, 100, 36, 1).ImageSegment(Gif(200, 100)).Text(kPlain, "");
  Store(twips);
  EXPECT_EQ(Text("GraphicHeight"), "2.000");
  EXPECT_EQ(Text("GraphicWidth"), "1.000");
  EXPECT_EQ(Text("GraphicUnit"), "inches");
  EXPECT_EQ(Text("GraphicRatio"), "2.0000") << "from the image header: 200 by 100";
  EXPECT_EQ(Text("ImageInPixels"), "FALSE");
  EXPECT_EQ(Text("GraphicFormat"), "GIF");
  EXPECT_EQ(Text("GraphicStorage"), "Inline");
  const std::string offset = Text("GraphicOffset");
  EXPECT_EQ(offset.rfind("0.", 0), 0u) << "piece 0, then the offset in hex: " << offset;
  EXPECT_GT(offset.size(), 2u);

  // With the flag bit set the same fields count pixels, and the height comes back as a whole
  // number without decimals.
  CdBuilder pixels = WithGraphic(60, 120, 1, 1);
  // The header's type says JPEG while the segment starts like a GIF. The format reported below
  // therefore follows the header, not the bytes of the data.
  pixels.ImageHeader(2, 0, 0, 36, 1).ImageSegment(Gif(300, 200));
  Store(pixels);
  EXPECT_EQ(Text("GraphicHeight"), "120");
  EXPECT_EQ(Text("GraphicUnit"), "pixels");
  EXPECT_EQ(Text("ImageInPixels"), "TRUE");
  EXPECT_EQ(Text("GraphicFormat"), "JPEG");

  // An unsized graphic: the sizes come from what follows it.
  CdBuilder natural = WithGraphic(0, 0, 0, 0);
  // The header gives 0 by 0 as well, which leaves the segment's own bytes as the only source of a
  // size: 300 / 200 gives the ratio 1.5000.
  natural.ImageHeader(1, 0, 0, 36, 1).ImageSegment(Gif(300, 200));
  Store(natural);
  EXPECT_EQ(Text("GraphicWidth"), "300") << "the GIF's own screen size";
  EXPECT_EQ(Text("GraphicHeight"), "200");
  EXPECT_EQ(Text("GraphicRatio"), "1.5000");
}

TEST_F(GraphicPropertyTest, GraphicDimensionsOfSegments) {
  CdBuilder b;
  b.ImageSegment(Gif(300, 200));
  // A JPEG start marker, an APP0 segment of length 4 to be skipped, then a frame header. JPEG
  // stores numbers high byte first and height before width, so 00 64 00 C8 means 100 high and 200
  // wide. The explicit length of 17 keeps the NUL bytes in the string.
  std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x00\x64\x00\xC8", 17) +
                     std::string(20, '\0');
  b.ImageSegment(jpeg);
  // A segment length of 0 would hold the scan in place.
  b.ImageSegment(std::string("\xFF\xD8\xFF\xE0\x00\x00", 6) + std::string(20, '\0'));
  Store(b);
  std::vector<RecordNode*> nodes = StoredNodes();
  ASSERT_EQ(nodes.size(), 3u);
  WORD w = 0, h = 0;
  ASSERT_EQ(GetGraphicDimensions(nodes[0], &w, &h), NOERROR);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  // Cleared before each call so that a size left by the previous segment cannot satisfy the
  // checks.
  w = h = 0;
  GetGraphicDimensions(nodes[1], &w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  w = h = 0;
  GetGraphicDimensions(nodes[2], &w, &h);
  EXPECT_EQ(w, 100) << "nothing found: 100 by 100";
  EXPECT_EQ(h, 100);
  EXPECT_EQ(GetGraphicDimensions(nodes[0], nullptr, &h), nnstatus::kMissingArgument);
}

TEST_F(GraphicPropertyTest, SizeSetsAndPixelUnit) {
  CdBuilder b = WithGraphic(1440, 1440, 1, 0);
  b.ImageHeader(1, 20, 20, 36, 1).ImageSegment(Gif(20, 20));
  Store(b);
  {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Graphic 1"));
    // Changes only the height; the value travels in the second number after the operation code.
    chunk->AlterRichText(kOpSetGraphicHeight, 0, 2880, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(chunk->StatusWord, NOERROR);
  }
  RecordNode* g = First(0x0099);
  ASSERT_NE(g, nullptr);
  // In the stored graphic record the width is at 8, the height at 10, the resize word at 24, the
  // version byte at 26 and the flags byte at 27. The last three must come through a size change as
  // they were built.
  EXPECT_EQ(Word(g, 10), 2880);
  EXPECT_EQ(Word(g, 24), 1);
  EXPECT_EQ(g->Data[26], 2);
  EXPECT_EQ(g->Data[27], 0);
  {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Graphic 1"));
    chunk->AlterRichText(kOpSetImageInPixels, 0, 1, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // The switch stays with the chunk: a later size is in pixels.
    chunk->AlterRichText(kOpSetGraphicWidth, 0, 64, 0, 0, nullptr, nullptr, nullptr, nullptr);
    chunk->AlterRichText(kOpSetGraphicHeight, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  g = First(0x0099);
  EXPECT_EQ(Word(g, 8), 64);
  // Clearing one size is enough to drop the resize word and the flags byte to 0, even though the
  // width of 64 stays in the record.
  EXPECT_EQ(Word(g, 10), 0) << "0 clears the size";
  EXPECT_EQ(Word(g, 24), 0);
  EXPECT_EQ(g->Data[27], 0);
}

TEST_F(GraphicPropertyTest, ResetGraphicDimensions) {
  CdBuilder image = WithGraphic(1440, 1440, 1, 0);
  image.ImageHeader(2, 640, 480, 36, 1).ImageSegment("x");
  Store(image);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Graphic 1"));
  // The record asks for 1440 by 1440 twips. The reset replaces this with the image header's 640 by
  // 480 and sets the low flag bit, since the numbers now count pixels.
  ASSERT_EQ(chunk->ResetGraphicDimensions(0, nullptr), NOERROR);
  RecordNode* g = First(0x0099);
  EXPECT_EQ(Word(g, 8), 640);
  EXPECT_EQ(Word(g, 10), 480);
  EXPECT_EQ(g->Data[27] & 1, 1);

  // In the first row 2880 twips are 2 inches, or 192 pixels at 96 to the inch, and the missing
  // width follows from the bitmap's shape: 192 * 50 / 100 = 96. In the second row neither size is
  // set, so the bitmap's 50 by 100 is taken. The third has an empty bitmap, which gives nothing to
  // scale by, and the record keeps its 0 and 2880.
  const struct {
    WORD destWidth, destHeight, w, h, wantWidth, wantHeight;
  } bitmaps[] = {{0, 2880, 50, 100, 96, 192}, {0, 0, 50, 100, 50, 100}, {0, 2880, 0, 0, 0, 2880}};
  for (const auto& c : bitmaps) {
    SCOPED_TRACE(c.h);
    CdBuilder b = WithGraphic(c.destWidth, c.destHeight, 1, 0);
    b.Add(0x0095, {{"Width", c.w}, {"Height", c.h}});
    Store(b);
    std::unique_ptr<NurvoRTChunk> bitmap(Item()->DefineChunk("Graphic 1"));
    ASSERT_EQ(bitmap->ResetGraphicDimensions(0, nullptr), NOERROR);
    g = First(0x0099);
    EXPECT_EQ(Word(g, 8), c.wantWidth);
    EXPECT_EQ(Word(g, 10), c.wantHeight);
  }
}

TEST_F(GraphicPropertyTest, AttachmentSizesAndMimeFields) {
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  // The hotspot data holds two names, each ended by a NUL. The length of 12 is 5 + 1 + 5 + 1 and
  // takes in the last NUL, which a plain literal would not pass on.
  b.HotspotBegin(4, 0, std::string("a.bin\0a.bin", 12)).Text(kPlain, "a").HotspotEnd();
  b.HotspotBegin(4, 0, std::string("b.bin\0b.bin", 12)).Text(kPlain, "b").HotspotEnd();
  Store(b);
  const std::string a(1000, 'a'), bb(234, 'b');
  ASSERT_EQ(NSFNoteAttachMemory(Item()->NoteHandle, "a.bin", a.data(), 1000), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(Item()->NoteHandle, "b.bin", bb.data(), 234), NOERROR);
  // The sizes of both files are added up: 1000 + 234.
  EXPECT_EQ(Text("FileSize", "Everything"), "1234");
  EXPECT_EQ(Text("AttachmentMD5", "Everything").size(), 32u);

  // A MIME-part field named Body (any case) becomes a rich-text field.
  CdBuilder form;
  form.PabDef(1).PabRef(1);
  form.Add(0xFF8A, {{"DataType", 25}, {"NameLength", 4}}, "BODY");
  form.Add(0xFF8A, {{"DataType", 25}, {"NameLength", 5}}, "Other");
  form.Add(0xFF8A, {{"DataType", 1280}, {"NameLength", 4}}, "Body");
  Store(form);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->SwitchRTFieldToNotSaveAsMIME(""), nnstatus::kMissingArgument);
  // Only the first field matches in both name and type, and its type goes from 25 to 1. "Other"
  // has a different name, and the last field, though called Body, is not of type 25, so both keep
  // their types.
  ASSERT_EQ(chunk->SwitchRTFieldToNotSaveAsMIME("body"), NOERROR);
  std::vector<WORD> types;
  for (RecordNode* n : StoredNodes())
    if (n->Signature == 0xFF8A) types.push_back(Word(n, 6));
  EXPECT_EQ(types, (std::vector<WORD>{1, 25, 1280}));
}

// A form of three rich-text fields; the extension records of Body and
// Notes mark them for the browser editor.
CdBuilder EditorForm() {
  // The bit 0x10000 in the extension record is what picks a field: Body and Notes have it and
  // Plain does not. Each extension record stands directly before its field. The description text
  // after the name lets the test see whether a longer name overwrites what follows it.
  CdBuilder form;
  form.PabDef(1).PabRef(1);
  const struct {
    const char* name;
    DWORD flags1;
  } fields[] = {{"Body", 0x10040}, {"Plain", 0x40}, {"Notes", 0x10000}};
  for (const auto& f : fields) {
    form.Add(0xFFB0, {{"Flags1", f.flags1}});
    form.Add(0xFF8A, {{"DataType", 1}, {"NameLength", std::strlen(f.name)}, {"DescriptionLength", 4}},
             std::string(f.name) + "desc");
    form.Text(kPlain, "after " + std::string(f.name));
  }
  return form;
}

TEST_F(GraphicPropertyTest, SwitchRTFieldsToHTMLEditor) {
  // With flag 0 the records stay as they were. With flag 1 the marked fields gain the suffix _EF,
  // and the extension flags go to 0 for all three fields, Plain included. In both cases the name
  // handed back is that of the last marked field.
  const struct {
    int flag;
    std::vector<std::string> names;  // the fields' names after the switch
    std::vector<DWORD> flags1;       // their extension records' flags
    const char* last;                // the name handed back
  } cases[] = {
      {0, {"Body", "Plain", "Notes"}, {0x10040, 0x40, 0x10000}, "Notes"},
      {1, {"Body_EF", "Plain", "Notes_EF"}, {0, 0, 0}, "Notes_EF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    Store(EditorForm());
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
    // The starting text makes sure that a buffer left untouched fails the check.
    char last[256] = "unset";
    ASSERT_EQ(chunk->SwitchRTFieldsToHTMLEditor(c.flag, nullptr, last), NOERROR);
    EXPECT_STREQ(last, c.last);
    std::vector<std::string> names;
    std::vector<DWORD> flags1;
    for (RecordNode* n : StoredNodes()) {
      // The flags are a DWORD at offset 4, put together from two words with the low one first:
      // 0x0040 and 0x0001 give 0x10040.
      if (n->Signature == 0xFFB0) flags1.push_back(Word(n, 4) | Word(n, 6) << 16);
      if (n->Signature != 0xFF8A) continue;
      const WORD length = Word(n, 32);
      // The fixed part takes 40 bytes, then come the name and the 4 bytes of description, 51 in
      // all for Body_EF. This has to hold before the bytes are read, and it fails if the record
      // did not grow with its name.
      ASSERT_LE(40u + length + 4, n->Length);
      names.emplace_back(reinterpret_cast<const char*>(n->Data) + 40, length);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(n->Data) + 40 + length, 4), "desc");
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(flags1, c.flags1);
    EXPECT_EQ(StoredText(), "after Body|after Plain|after Notes");
    char fields[256] = "";
    NSFItemGetText(Item()->NoteHandle, "$Fields", fields, sizeof fields);
    EXPECT_STREQ(fields, c.flag != 0 ? "Body_EF" : "") << "the first entry";
    // The code item and the head tag are expected for either flag; only the names they work with
    // differ.
    EXPECT_EQ(NSFItemIsPresent(Item()->NoteHandle, "$HTMLCode", MAXWORD), TRUE);
    // Sized for the longest formula text and then cut to the length returned, so that the search
    // does not run over unused NULs.
    std::string head(MAXFORMULATEXT + 1, '\0');
    head.resize(Item()->GetFormulaItem("$HTMLHeadTag", head.data()));
    EXPECT_NE(head.find(std::string("new CKeditor( '") + c.last + "' )"), std::string::npos) << head;
  }
  // No result buffer: nothing handed back.
  Store(EditorForm());
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->SwitchRTFieldsToHTMLEditor(0, nullptr, nullptr), NOERROR);
}

TEST_F(GraphicPropertyTest, EncodedValues) {
  const std::string gif = Gif(4, 4);
  CdBuilder b = WithGraphic(0, 0, 0, 0);
  b.ImageHeader(1, 4, 4, static_cast<DWORD>(gif.size()), 1).ImageSegment(gif);
  b.HotspotBegin(4, 0, std::string("a.bin\0a.bin", 12)).Text(kPlain, "a").HotspotEnd();
  Store(b);
  const std::string bytes(100, 'z');
  ASSERT_EQ(NSFNoteAttachMemory(Item()->NoteHandle, "a.bin", bytes.data(), 100), NOERROR);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  // The first argument limits the length of the result, and the last one chooses between graphics
  // (0) and attachments (1). The 40 bytes of the GIF become 56 characters of base64 and a closing
  // newline.
  const char* image = chunk->GetEncodedValue(4096, 1, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::string(image), ToBase64(gif) + "\n");
  const char* file = chunk->GetEncodedValue(4096, 1, 1);
  ASSERT_NE(file, nullptr);
  // Comparing only the first 76 characters keeps the check clear of any line break that follows
  // them.
  EXPECT_EQ(std::string(file).substr(0, 76), ToBase64(bytes).substr(0, 76));
  // 100 bytes take 136 characters in base64, which is over the limit of 128. The result is null
  // and not a shortened text.
  EXPECT_EQ(chunk->GetEncodedValue(128, 1, 1), nullptr) << "longer than the limit: nothing";
}

TEST_F(GraphicPropertyTest, RenameAttachmentRenamesTheFileAndItsHotspots) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "x");
  b.HotspotBegin(4, 0, std::string("a.bin\0shown", 12)).Text(kPlain, "a").HotspotEnd();
  b.Paragraph().PabRef(1).Text(kPlain, "y");
  b.HotspotBegin(4, 0, std::string("A.BIN\0other", 12)).Text(kPlain, "b").HotspotEnd();
  Store(b);
  const std::string bytes(300, 'q');
  ASSERT_EQ(NSFNoteAttachMemory(Item()->NoteHandle, "a.bin", bytes.data(), 300), NOERROR);
  // The chunk covers only the first paragraph, yet the hotspot in the second is expected to change
  // too, because it refers to the same file. Its name is written A.BIN, so names have to match
  // whatever their case.
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Paragraph 1"));
  // Only the last part of the path becomes the new name.
  ASSERT_EQ(chunk->RenameAttachment("c:\\out\\new.pdf", 0, nullptr), NOERROR);
  std::vector<std::string> names;
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature != 0xFFA9) continue;
    // The length of the hotspot data is at 12 and the data starts at 16. It grows from 12 to 14
    // bytes with the longer file name, and the second name, the one shown, must survive behind it.
    const WORD dataLength = Word(n, 12);
    names.emplace_back(reinterpret_cast<const char*>(n->Data) + 16, dataLength);
  }
  EXPECT_EQ(names, (std::vector<std::string>{std::string("new.pdf\0shown", 14), std::string("new.pdf\0other", 14)}));
  BYTE* read = nullptr;
  DWORD size = 0;
  ASSERT_EQ(ReadAttachment(Item()->NoteHandle, "new.pdf", &read, &size, 0), NOERROR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), size), bytes);
  // ReadAttachment hands over a buffer that the caller has to free.
  std::free(read);
  // The old name must no longer be found, which tells a rename from a copy.
  EXPECT_NE(ReadAttachment(Item()->NoteHandle, "a.bin", &read, &size, 0), NOERROR);

  Store(WithGraphic(0, 0, 0, 0));
  chunk.reset(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->RenameAttachment("new.pdf", 0, nullptr), nnstatus::kMissingArgument) << "no attachment hotspot";
}

TEST_F(GraphicPropertyTest, ExtractOLEFileWritesTheFirstObject) {
  TempDir out;
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "x");
  const std::string name = "EXT12345";
  // In host form the name's length is at 14 and the name from 20.
  std::string body(8, '\0');
  // Offsets in the body run 6 lower than in the record, because the record's header comes first.
  // The length therefore lands at 8 + 6 = 14, and after its two bytes and four more the name
  // starts at 20.
  body += static_cast<char>(name.size());
  body += '\0';
  body += std::string(4, '\0') + name;
  b.Opaque(0xFFA7, body);
  Store(b);
  const std::string bytes(500, 'o');
  // The record only names the object; its bytes are in an attachment of that name, and those are
  // what must arrive in the file.
  ASSERT_EQ(NSFNoteAttachMemory(Item()->NoteHandle, name.c_str(), bytes.data(), 500), NOERROR);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->ExtractOLEFile(nullptr, nullptr), nnstatus::kMissingArgument);
  ASSERT_EQ(chunk->ExtractOLEFile(out.File("object.bin").c_str(), nullptr), NOERROR);
  EXPECT_EQ(ReadTextFile(out.File("object.bin")), bytes);

  // A graphic is no embedded object, so extraction fails with the same status as a missing path.
  Store(WithGraphic(0, 0, 0, 0));
  chunk.reset(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->ExtractOLEFile(out.File("none.bin").c_str(), nullptr), nnstatus::kMissingArgument)
      << "no embedded object";
}

TEST_F(GraphicPropertyTest, ExportGraphicNamesItsFile) {
  TempDir out;
  CdBuilder b = WithGraphic(0, 0, 0, 0);
  const std::string gif = Gif(4, 4);
  b.ImageHeader(1, 4, 4, static_cast<DWORD>(gif.size()), 1).ImageSegment(gif);
  // A second graphic with a different, shorter image, so that writing the wrong one or joining
  // both would show in the file.
  b.Add(0x0099, {{"Version", 2}}).ImageHeader(1, 4, 4, 3, 1).ImageSegment("GIF");
  Store(b);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->ExportGraphic(nullptr, nullptr), nnstatus::kMissingArgument);
  // The path has no extension; .gif is added from the format of the graphic.
  ASSERT_EQ(chunk->ExportGraphic(out.File("pic").c_str(), nullptr), NOERROR);
  EXPECT_EQ(ReadTextFile(out.File("pic.gif")), gif) << "the first graphic only, its extension added";
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

class GraphicCheckTest : public RewritingPassTest {
 protected:
  // The listing is in the session's result buffer, so it has to be read before another call
  // replaces it. The stored length sets its end, not a NUL.
  std::string Listed() { return std::string(Session()->ResultBuffer, Session()->ResultLength); }
  RecordNode* First(WORD signature) {
    for (RecordNode* n : StoredNodes())
      if (n->Signature == signature) return n;
    return nullptr;
  }
  int Count(WORD signature) {
    int n = 0;
    for (RecordNode* r : StoredNodes()) n += r->Signature == signature ? 1 : 0;
    return n;
  }
};

std::string Bytes(std::size_t n, char c) { return std::string(n, c); }

// A graphic whose header says segments and bytes, then the segments given.
CdBuilder Picture(DWORD headerSegments, DWORD headerBytes, const std::vector<std::string>& segments,
                  bool secondHeader = false) {
  // The counts in the header are given separately from the segments, so each test can make them
  // disagree in just one way. The text paragraph after the picture marks where its segments end.
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(0x0A000001, "x").Graphic(0, 0);
  b.ImageHeader(1, 10, 10, headerBytes, headerSegments);
  if (secondHeader) b.ImageHeader(1, 10, 10, headerBytes, headerSegments);
  for (const std::string& s : segments) b.ImageSegment(s);
  b.Paragraph().Text(0x0A000001, "after");
  return b;
}

TEST_F(GraphicCheckTest, VerifyGraphicsCountsAndLists) {
  // The sound case: two segments of 6 + 4 and 10 bytes, matching the 2 and 20 in the header.
  Store(Picture(2, 20, {"GIF89a" + Bytes(4, 'a'), Bytes(10, 'b')}));
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->VerifyGraphics(2), 0) << "a sound graphic";

  // The counts are still right here; the repeated header alone makes the graphic faulty.
  Store(Picture(2, 20, {"GIF89a" + Bytes(4, 'a'), Bytes(10, 'b')}, true));
  chunk.reset(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->VerifyGraphics(0), 1);
  EXPECT_EQ(Listed(), "") << "level 0 lists nothing";

  // Three segments of 10 bytes make the 30 in the header correct, but it claims four segments. A
  // header that promises more than is found is reported as Scenario #1.
  Store(Picture(4, 30, {"GIF89a" + Bytes(4, 'a'), Bytes(10, 'b'), Bytes(10, 'c')}));
  const std::vector<std::string> before = StoredValues();
  chunk.reset(Item()->DefineChunk("Everything"));
  // Remembers the end of the log so that only text written from here on is searched.
  const size_t mark = Log().size();
  EXPECT_EQ(chunk->VerifyGraphics(2), 1);
  EXPECT_NE(Listed().find(") LARIM: "), std::string::npos) << Listed();
  EXPECT_NE(Listed().find("Faulty graphic at record #4. 3 img segs found, 4 segs in header. Scenario #1"),
            std::string::npos)
      << Listed();
  EXPECT_NE(Log().find("Scenario #1", mark), std::string::npos);
  EXPECT_EQ(StoredValues(), before) << "nothing changes";
}

TEST_F(GraphicCheckTest, FixupGraphicsRepairs) {
  // Three segments where the header says two: the counts are reset.
  Store(Picture(2, 20, {"GIF89a" + Bytes(4, 'a'), Bytes(10, 'b'), Bytes(10, 'c')}));
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  const size_t mark = Log().size();
  // The return value counts the faulty graphics, and StatusWord tells whether the repair worked.
  EXPECT_EQ(chunk->FixupGraphics(1, nullptr), 1);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_NE(Log().find("Reset byte count in image header at record #4. Attempted fix for Scenario #2", mark),
            std::string::npos);
  RecordNode* header = First(0x007D);
  ASSERT_NE(header, nullptr);
  // Both counts are DWORDs, the bytes at 16 and the segments at 20. All three segments are kept,
  // so the header has to rise from 2 to 3 and from 20 to 30.
  DWORD segments = 0, bytes = 0;
  std::memcpy(&segments, header->Data + 20, 4);
  std::memcpy(&bytes, header->Data + 16, 4);
  EXPECT_EQ(segments, 3u);
  EXPECT_EQ(bytes, 30u);
  EXPECT_EQ(Count(0x007C), 3);

  // A second GIF start: the segments before it go.
  Store(Picture(2, 40, {"GIF89a" + Bytes(4, 'a'), Bytes(10, 'b'), "GIF89a" + Bytes(4, 'c'), Bytes(10, 'd')}));
  chunk.reset(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->FixupGraphics(1, nullptr), 1);
  EXPECT_NE(Log().find("Attempted fix for Scenario #3a", mark), std::string::npos);
  EXPECT_EQ(Count(0x007C), 2);
  header = First(0x007D);
  std::memcpy(&bytes, header->Data + 16, 4);
  EXPECT_EQ(bytes, 20u);

  // A header with no segments at all cannot be repaired.
  Store(Picture(2, 20, {}));
  chunk.reset(Item()->DefineChunk("Everything"));
  const std::vector<std::string> before = StoredValues();
  // The graphic is still counted as faulty, but StatusWord reports the failure and the stored
  // records must stay exactly as they were.
  EXPECT_EQ(chunk->FixupGraphics(2, nullptr), 1);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kGeneralFailure);
  EXPECT_NE(Listed().find("Unfixable for Scenario #1a"), std::string::npos);
  EXPECT_EQ(StoredValues(), before);
}

}  // namespace
}  // namespace nntest
