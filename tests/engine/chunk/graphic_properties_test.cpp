// Graphic and attachment properties of a chunk, the size and field
// changes, and ResetGraphicDimensions and ExportGraphic.
#include "removal_fixture.h"

#include "chunk/graphic_properties.h"
#include "support/datadir.h"

#include "nnotes/attach.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

WORD Word(const RecordNode* n, DWORD at) {
  WORD w = 0;
  if (at + 2 <= n->Length) std::memcpy(&w, n->Data + at, 2);
  return w;
}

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
  std::string Text(const char* property, const char* definition = "Graphic 1") {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk(definition));
    char buffer[256] = {};
    chunk->GetPropertyText(property, buffer, sizeof buffer);
    return buffer;
  }
  RecordNode* First(WORD signature) {
    for (RecordNode* n : StoredNodes())
      if (n->Signature == signature) return n;
    return nullptr;
  }
};

// A paragraph holding a graphic record of the given size and flags, then
// what follows it.
CdBuilder WithGraphic(WORD width, WORD height, int resize, int flags) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "x");
  b.Add(0x0099, {{"DestWidth", width}, {"DestHeight", height}, {"Resize", resize}, {"Version", 2}, {"Flags", flags}});
  return b;
}

TEST_F(GraphicPropertyTest, SizesRatiosAndUnits) {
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

  CdBuilder pixels = WithGraphic(60, 120, 1, 1);
  pixels.ImageHeader(2, 0, 0, 36, 1).ImageSegment(Gif(300, 200));
  Store(pixels);
  EXPECT_EQ(Text("GraphicHeight"), "120");
  EXPECT_EQ(Text("GraphicUnit"), "pixels");
  EXPECT_EQ(Text("ImageInPixels"), "TRUE");
  EXPECT_EQ(Text("GraphicFormat"), "JPEG");

  // An unsized graphic: the sizes come from what follows it.
  CdBuilder natural = WithGraphic(0, 0, 0, 0);
  natural.ImageHeader(1, 0, 0, 36, 1).ImageSegment(Gif(300, 200));
  Store(natural);
  EXPECT_EQ(Text("GraphicWidth"), "300") << "the GIF's own screen size";
  EXPECT_EQ(Text("GraphicHeight"), "200");
  EXPECT_EQ(Text("GraphicRatio"), "1.5000");
}

TEST_F(GraphicPropertyTest, GraphicDimensionsOfSegments) {
  CdBuilder b;
  b.ImageSegment(Gif(300, 200));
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
    chunk->AlterRichText(kOpSetGraphicHeight, 0, 2880, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(chunk->StatusWord, NOERROR);
  }
  RecordNode* g = First(0x0099);
  ASSERT_NE(g, nullptr);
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
  EXPECT_EQ(Word(g, 10), 0) << "0 clears the size";
  EXPECT_EQ(Word(g, 24), 0);
  EXPECT_EQ(g->Data[27], 0);
}

TEST_F(GraphicPropertyTest, ResetGraphicDimensions) {
  CdBuilder image = WithGraphic(1440, 1440, 1, 0);
  image.ImageHeader(2, 640, 480, 36, 1).ImageSegment("x");
  Store(image);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Graphic 1"));
  ASSERT_EQ(chunk->ResetGraphicDimensions(0, nullptr), NOERROR);
  RecordNode* g = First(0x0099);
  EXPECT_EQ(Word(g, 8), 640);
  EXPECT_EQ(Word(g, 10), 480);
  EXPECT_EQ(g->Data[27] & 1, 1);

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
  b.HotspotBegin(4, 0, std::string("a.bin\0a.bin", 12)).Text(kPlain, "a").HotspotEnd();
  b.HotspotBegin(4, 0, std::string("b.bin\0b.bin", 12)).Text(kPlain, "b").HotspotEnd();
  Store(b);
  const std::string a(1000, 'a'), bb(234, 'b');
  ASSERT_EQ(NSFNoteAttachMemory(Item()->NoteHandle, "a.bin", a.data(), 1000), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(Item()->NoteHandle, "b.bin", bb.data(), 234), NOERROR);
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
  ASSERT_EQ(chunk->SwitchRTFieldToNotSaveAsMIME("body"), NOERROR);
  std::vector<WORD> types;
  for (RecordNode* n : StoredNodes())
    if (n->Signature == 0xFF8A) types.push_back(Word(n, 6));
  EXPECT_EQ(types, (std::vector<WORD>{1, 25, 1280}));
}

TEST_F(GraphicPropertyTest, ExportGraphicNamesItsFile) {
  TempDir out;
  CdBuilder b = WithGraphic(0, 0, 0, 0);
  const std::string gif = Gif(4, 4);
  b.ImageHeader(1, 4, 4, static_cast<DWORD>(gif.size()), 1).ImageSegment(gif);
  b.Add(0x0099, {{"Version", 2}}).ImageHeader(1, 4, 4, 3, 1).ImageSegment("GIF");
  Store(b);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  EXPECT_EQ(chunk->ExportGraphic(nullptr, nullptr), nnstatus::kMissingArgument);
  ASSERT_EQ(chunk->ExportGraphic(out.File("pic").c_str(), nullptr), NOERROR);
  EXPECT_EQ(ReadTextFile(out.File("pic.gif")), gif) << "the first graphic only, its extension added";
}

}  // namespace
}  // namespace nntest
