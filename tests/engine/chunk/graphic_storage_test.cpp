// Graphics kept in a CD storage attachment brought inline by ConvertBitmaps
// ('S' or no letters): the stored records replace the graphic, its storage
// link and stand-in bitmap header, in whatever pieces the extraction
// delivers them; the attachment goes once the item is rewritten; malformed
// or missing attachments leave note and item as they were.
#include "engine/chunk/removal_fixture.h"

#include "chunk/graphic_storage.h"
#include "chunk/pass_context.h"
#include "records/image_chain.h"
#include "support/cd_storage.h"

#include "nnotes/attach.h"

#include <gtest/gtest.h>

namespace nntest {
namespace {

// A storage link: kind, load type 1, the name's length at 10, the name after
// the 24-byte fixed part.
void StorageLink(CdBuilder& b, WORD kind, const std::string& name) {
  // With the record's four bytes of signature and length in front, kind lands at 4, load type at 6
  // and the name's length at 10. The twelve zeros then fill the fixed part up to 24, where the
  // name starts.
  b.Opaque(0xFFC4, LeBytes().W(kind).W(1).W(0).W(name.size()).Zeros(12).Str(name));
}

// A 100 x 100 bitmap header: the picture shown while the records are elsewhere.
void StandInBitmap(CdBuilder& b) {
  // SegmentCount says 1, but the callers put no 0x96 record after this header, so it describes a
  // picture without holding one.
  b.Add(0x95, {{"Width", 100}, {"Height", 100}, {"BitsPerPixel", 1}, {"SamplesPerPixel", 1},
               {"BitsPerSample", 1}, {"SegmentCount", 1}});
}

// The image data of the image chains that start among the nodes.
std::string ImageBytesOf(const std::vector<RecordNode*>& nodes) {
  // The reader runs over a chain's segments by itself. A node that starts no chain, a 0x7C segment
  // among them, is passed over by the test below. Otherwise the second segment's bytes would come
  // twice and the comparisons with the original GIF would fail.
  std::string bytes;
  for (RecordNode* n : nodes) {
    ImageChain chain;
    if (!OpenImageChain(n, &chain)) continue;
    ImageChainReader reader(chain);
    const BYTE* p = nullptr;
    // Pointer and length describe one stretch of image data per call, so the bytes are copied
    // before the next call moves them on.
    DWORD len = 0;
    while (reader.Next(&p, &len)) bytes.append(reinterpret_cast<const char*>(p), len);
  }
  return bytes;
}

// Builds a recognisable image body of the wanted size: Gif(12) is GIF89aghijkl. The letters repeat
// every 23 bytes, which divides neither 10000 nor 16384, so a lost, doubled or swapped piece
// shifts the pattern and shows in a comparison. A size under 6 still gives the six signature
// bytes.
std::string Gif(std::size_t size) {
  std::string bytes = "GIF89a";
  for (std::size_t i = bytes.size(); i < size; ++i) bytes += static_cast<char>('a' + i % 23);
  return bytes;
}

// Tests run in three steps: store an item, attach a storage file under the name its link gives,
// then convert. Results are read back from the note through the Stored functions and not from the
// chunk, so they show what was really saved.
class GraphicStorageTest : public RewritingPassTest {
 protected:
  // Body: text, a graphic stored in the attachment named link, text.
  void StoreLinkedGraphic(const std::string& link, WORD kind = 1) {
    CdBuilder b;
    b.Paragraph().Text(0x0A000001, "before").Graphic(0, 0);
    StorageLink(b, kind, link);
    StandInBitmap(b);
    b.Paragraph().Text(0x0A000001, "after");
    Store(b);
  }
  // Defines a new chunk per call, so it works on the item as last stored. The function returns a
  // value, where gtest's ASSERT macros can't be used. The null check is therefore repeated by hand
  // after the EXPECT, and the status returned makes the caller's comparison fail too.
  STATUS Convert(const char* letters) {
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
    EXPECT_NE(chunk, nullptr);
    if (!chunk) return nnstatus::kGeneralFailure;
    chunk->ConvertBitmaps(letters);
    return chunk->StatusWord;
  }
  // The null outputs ask only whether the name exists.
  bool Attached(const char* name) { return nn::FindAttachment(Note(), name, nullptr, nullptr) == NOERROR; }
  std::string ImageBytes() { return ImageBytesOf(StoredNodes()); }
};

// Runs three files against four piece sizes, twelve rounds in all. The files hold the same four
// records and differ only in how these are shared out over parts, so the expected result is one
// and the same.
TEST_F(GraphicStorageTest, StoredRecordsReplaceTheGraphicInEveryPieceSize) {
  // 20000 bytes in two segments: the default piece of 16384 bytes cuts the
  // second segment record; pieces of 1, 3 and 7 bytes cut headers and the
  // length table too.
  const std::string gif = Gif(20000);
  // Parts are cut between records here: the graphic, the image header and the first 10000 bytes go
  // in one part, the second segment alone in the other. The image must be put together across that
  // border.
  CdBuilder graphic;
  graphic.Graphic(16, 16).ImageHeader(1, 16, 16, 20000, 2).ImageSegment(gif.substr(0, 10000));
  CdBuilder rest;
  rest.ImageSegment(gif.substr(10000));
  CdBuilder whole;
  whole.Graphic(16, 16).ImageHeader(1, 16, 16, 20000, 2).ImageSegment(gif.substr(0, 10000)).ImageSegment(gif.substr(10000));
  const struct {
    const char* name;
    std::vector<std::string> parts;
    const char* letters;
  } files[] = {
      {"one part", {whole.ItemValue()}, "S"},
      {"two parts", {graphic.ItemValue(), rest.ItemValue()}, "S"},
      {"two parts, both walks", {graphic.ItemValue(), rest.ItemValue()}, ""},
  };
  for (const auto& f : files) {
    // The 0 stands for the default piece size.
    for (DWORD piece : {1u, 3u, 7u, 0u}) {
      SCOPED_TRACE(std::string(f.name) + ", piece " + std::to_string(piece));
      // The item and attachment are made again in each round, because a successful conversion has
      // replaced the link and removed the attachment.
      StoreLinkedGraphic("Graphic");
      ASSERT_TRUE(AttachCdStorage(Note(), "Graphic", StoredRichTextFile(f.parts)));
      // The piece size outlives the call, so it is put back to 0 right after the conversion. Keep
      // ASSERT macros out of the lines between: one that failed would leave the test at once, with
      // the small size still set for later tests.
      nn::SetExtractChunkSize(piece);
      EXPECT_EQ(Convert(f.letters), NOERROR) << Log();
      nn::SetExtractChunkSize(0);
      EXPECT_EQ(Stored(), "81 FF85 99 7D 7C 7C 81 FF85");
      EXPECT_EQ(StoredText(), "before|after");
      EXPECT_EQ(ImageBytes(), gif);
      EXPECT_FALSE(Attached("Graphic")) << "the attachment is removed";
      // The rewritten item loads and saves again unchanged.
      const std::vector<std::string> after = StoredValues();
      // The item has no table, so this removal finds nothing to take out. It serves to send the
      // rewritten records through another pass.
      EXPECT_EQ(Remove("Table 99"), NOERROR);
      EXPECT_EQ(StoredValues(), after);
      // Without its first letter the word matches in upper and lower case.
      EXPECT_EQ(Log().find("orrupt"), std::string::npos) << Log();
    }
  }
}

// Runs the same stored bitmap with both walks and with the storage walk alone, which tells the
// work of the two apart.
TEST_F(GraphicStorageTest, AStoredLegacyBitmapIsConvertedOnceInline) {
  // Without letters the storage walk runs first, so the bitmap walk sees the
  // stored bitmap in the item and makes it a GIF.
  CdBuilder stored;
  stored.Graphic(0, 0).Add(0x95, {{"Width", 2}, {"Height", 1}, {"BitsPerPixel", 8}, {"SamplesPerPixel", 1},
                                  {"BitsPerSample", 8}, {"SegmentCount", 1}, {"ColorCount", 2}});
  stored.Add(0x96, {{"ScanlineCount", 1}, {"DataSize", 3}}, std::string("\x02\x01\x01"));
  // ColorCount 2 needs two colours of three bytes each: black, then white.
  stored.Add(0x97, {}, LeBytes().B(0).B(0).B(0).B(255).B(255).B(255).str());
  for (const char* letters : {"", "S"}) {
    SCOPED_TRACE(letters);
    StoreLinkedGraphic("Graphic");
    ASSERT_TRUE(AttachCdStorage(Note(), "Graphic", StoredRichTextFile({stored.ItemValue()})));
    EXPECT_EQ(Convert(letters), NOERROR) << Log();
    // An empty string asks for both walks, so the three bitmap records become an image header and
    // one segment. With "S" the records 95 96 97 stay as they were stored. There is a single 99
    // either way.
    EXPECT_EQ(Stored(), letters[0] == 0 ? "81 FF85 99 7D 7C 81 FF85" : "81 FF85 99 95 96 97 81 FF85");
    EXPECT_FALSE(Attached("Graphic"));
  }
}

// Being left alone is not an error here: the status stays NOERROR, and both item and attachment
// must be as before.
TEST_F(GraphicStorageTest, GraphicsNotStoredInAnAttachmentStay) {
  // A link to an address, and a graphic whose image records follow it.
  const struct {
    const char* name;
    WORD kind;
    bool inlineImage;
  } cases[] = {{"address link", 4, false}, {"inline image", 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CdBuilder b;
    b.Paragraph().Graphic(0, 0);
    // In this case the link has the attachment kind and names an existing attachment, so only the
    // image records between graphic and link can keep it from being followed.
    if (c.inlineImage) b.ImageHeader(1, 2, 2, 6, 1).ImageSegment("GIF89a");
    StorageLink(b, c.kind, "Graphic");
    b.Paragraph().Text(0x0A000001, "after");
    Store(b);
    // The attachment bears the link's name in both cases. An unchanged item is thus due to the
    // link's kind or the inline image, not to a name that wasn't found.
    ASSERT_TRUE(AttachCdStorage(Note(), "Graphic", StoredRichTextFile({CdBuilder().Graphic(1, 1).ItemValue()})));
    const std::vector<std::string> before = StoredValues();
    EXPECT_EQ(Convert("S"), NOERROR);
    EXPECT_EQ(StoredValues(), before);
    EXPECT_TRUE(Attached("Graphic"));
  }
}

// A walk looking for a graphic's link has to stop at the next graphic. If it ran on from the first
// one, it would pair that with the second one's link and put the image in the wrong paragraph.
TEST_F(GraphicStorageTest, AGraphicWithoutDataLeavesTheNextGraphicsLinkAlone) {
  CdBuilder b;
  b.Paragraph().Graphic(0, 0).Paragraph().Graphic(0, 0);
  StorageLink(b, 1, "Graphic");
  StandInBitmap(b);
  b.Paragraph().Text(0x0A000001, "after");
  Store(b);
  CdBuilder stored;
  stored.Graphic(16, 16).ImageHeader(1, 16, 16, 6, 1).ImageSegment("GIF89a");
  ASSERT_TRUE(AttachCdStorage(Note(), "Graphic", StoredRichTextFile({stored.ItemValue()})));
  EXPECT_EQ(Convert("S"), NOERROR) << Log();
  // The first 99 stays bare, and 7D 7C follow the second.
  EXPECT_EQ(Stored(), "81 99 81 99 7D 7C 81 FF85");
  EXPECT_EQ(ImageBytes(), "GIF89a");
}

// The cases differ in the file or in the name it is attached under. All of them expect a failing
// status, exactly one new log line, and the item and attachment kept.
TEST_F(GraphicStorageTest, MalformedOrMissingAttachmentsChangeNothing) {
  CdBuilder graphic;
  graphic.Graphic(16, 16).ImageHeader(1, 16, 16, 6, 1).ImageSegment("GIF89a");
  const std::string sound = StoredRichTextFile({graphic.ItemValue()});
  // The bytes of a count come low byte first: \xE9\x03 is 0x03E9, or 1001. Strings with zero bytes
  // are given an explicit length, since a plain literal would end at the first zero. The cut file
  // is the sound one less its last three bytes.
  const struct {
    const char* name;
    std::string file;
    STATUS status;
    const char* log;
  } cases[] = {
      {"no parts", std::string("\0\0\1\0", 4), nnstatus::kGeneralFailure, "not inlined: 0 segments"},
      {"1001 parts", std::string("\xE9\x03", 2) + std::string(2004, '\0'), nnstatus::kGeneralFailure,
       "not inlined: 1001 segments"},
      {"record past its part", StoredRichTextFile({graphic.ItemValue()}, 8), nnstatus::kGeneralFailure,
       "a record passes its segment"},
      {"zero record", StoredRichTextFile({graphic.ItemValue() + std::string(6, '\0')}), nnstatus::kGeneralFailure,
       "GSBR - Error: record_length=0 record_type=0"},
      {"cut short", sound.substr(0, sound.size() - 3), nnstatus::kGeneralFailure,
       "it ends inside a segment or a record"},
      {"another attachment's name", sound, nnstatus::kMissingArgument,
       "was not brought inline: no such attachment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the last case expects kMissingArgument. Its file is sound but is attached as "Other",
    // so the link to "Graphic" finds nothing.
    const bool named = c.status != nnstatus::kMissingArgument;
    StoreLinkedGraphic("Graphic");
    ASSERT_TRUE(AttachCdStorage(Note(), named ? "Graphic" : "Other", c.file));
    const std::vector<std::string> before = StoredValues();
    // The log gathers lines over the cases, so the count is taken before the conversion and
    // compared with one more after it.
    const int lines = LogCount(c.log);
    EXPECT_EQ(Convert("S"), c.status);
    EXPECT_EQ(LogCount(c.log), lines + 1) << Log();
    EXPECT_EQ(StoredValues(), before);
    // The attachment holds the only copy of the picture, so a failed conversion must not remove
    // it.
    EXPECT_TRUE(Attached(named ? "Graphic" : "Other")) << "kept";
  }
}

// Makes the round trip: operation 68 moves the image out to an attachment, ConvertBitmaps brings
// it back, and the stored values must equal those from the start.
TEST_F(GraphicStorageTest, StoredInAnAttachmentAndBroughtBackInline) {
  const std::string gif = Gif(15000);
  CdBuilder b;
  b.Paragraph().Text(0x0A000001, "before").Graphic(0, 0);
  b.ImageHeader(1, 30, 20, static_cast<DWORD>(gif.size()), 2);
  // 15000 bytes go in as 10240 and 4760, so the way back has to restore the segment border as well
  // as the bytes.
  b.ImageSegment(gif.substr(0, 10240)).ImageSegment(gif.substr(10240));
  b.Paragraph().Text(0x0A000001, "after");
  Store(b);
  const std::vector<std::string> before = StoredValues();
  // With Graphic and Graphic0 taken, the new attachment has to be named Graphic1, which is checked
  // below.
  for (const char* taken : {"Graphic", "Graphic0"}) ASSERT_EQ(NSFNoteAttachMemory(Note(), taken, "x", 1), NOERROR);
  {
    // The block ends this chunk's life before Convert defines another on the same item.
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
    chunk->AlterRichText(68, 0, 0, 0, 0, "storage", nullptr, nullptr, nullptr);
    ASSERT_EQ(chunk->StatusWord, NOERROR);
  }
  EXPECT_TRUE(Attached("Graphic1"));
  EXPECT_EQ(ImageBytes(), "") << "the image records left the rich text";
  bool link = false;
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature == 0x95) {
      EXPECT_EQ(n->Data[24], 30) << "a stand-in of the image's size";
    }
    link = link || n->Signature == 0xFFC4;
  }
  EXPECT_TRUE(link);

  ASSERT_EQ(Convert("S"), NOERROR);
  EXPECT_EQ(StoredValues(), before) << "the records back as they were";
  EXPECT_FALSE(Attached("Graphic1"));
}

// Graphic and Graphic0 to Graphic999 make 1001 names, all taken. Storing must then fail with
// kFileExists before it changes the item, or the image would leave the text without having a place
// to go.
TEST_F(GraphicStorageTest, NoFreeGraphicNameStoresNothing) {
  CdBuilder b;
  b.Paragraph().Text(0x0A000001, "before").Graphic(0, 0).ImageHeader(1, 3, 3, 12, 1).ImageSegment(Gif(12));
  Store(b);
  ASSERT_EQ(NSFNoteAttachMemory(Note(), "Graphic", "x", 1), NOERROR);
  for (int n = 0; n <= 999; ++n) {
    const std::string name = "Graphic" + std::to_string(n);
    ASSERT_EQ(NSFNoteAttachMemory(Note(), name.c_str(), "x", 1), NOERROR);
  }
  const std::vector<std::string> before = StoredValues();
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Everything"));
  chunk->AlterRichText(68, 0, 0, 0, 0, "storage", nullptr, nullptr, nullptr);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kFileExists);
  EXPECT_EQ(StoredValues(), before);
}

// The extraction callback with a record list as its target: the stored
// records, in whatever pieces they come, are appended to the list in host
// form and in order, and nothing reaches the pass's output. A malformed
// file stops the walk with 257.
TEST_F(GraphicStorageTest, ExtractionAppendsStoredRecordsToAList) {
  const std::string gif = Gif(12000);
  CdBuilder first;
  first.Graphic(16, 16).ImageHeader(1, 16, 16, 12000, 2).ImageSegment(gif.substr(0, 9000));
  CdBuilder second;
  second.ImageSegment(gif.substr(9000));
  const std::string file = StoredRichTextFile({first.ItemValue(), second.ItemValue()});
  // The pass context needs an item to point to. The records under test come from the file bytes,
  // not from this paragraph.
  Store(CdBuilder().Paragraph());
  // The callback is called directly here, so the pieces are cut by hand; the last size gives the
  // whole file in one call.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, file.size()}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    // The braces zero the context, so the null WritePosition checked at the end proves that the
    // callback left the writer alone.
    ChunkPassContext x{};
    x.Session = Session();
    x.Item = Item();
    ItemRecords list{};
    // One extraction context serves all pieces of a file, as a record begun in one call may end in
    // a later one. A new file needs a new context.
    ExtractedCDContext extraction(&x, &list);
    STATUS status = NOERROR;
    for (std::size_t at = 0; at < file.size() && status == NOERROR; at += piece) {
      // substr stops at the end of the file, so the last piece may be shorter than the others.
      const std::string bytes = file.substr(at, piece);
      status = ExtractedCDCallback(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                                   &extraction);
    }
    EXPECT_EQ(status, NOERROR) << Log();
    // The callback can't know which piece is the last, so the caller finishes the extraction once
    // all bytes are in.
    EXPECT_EQ(FinishStoredRecords(&extraction), NOERROR) << Log();
    std::string signatures;
    std::vector<RecordNode*> nodes;
    for (RecordNode* n = list.FirstNode; n != nullptr; n = n->Next) {
      char sig[8];
      // A 16-bit signature takes at most four digits, a space and the closing zero, which fits in
      // eight.
      std::snprintf(sig, sizeof sig, "%X ", n->Signature);
      signatures += sig;
      nodes.push_back(n);
    }
    EXPECT_EQ(signatures, "99 7D 7C 7C ");
    EXPECT_EQ(ImageBytesOf(nodes), gif);
    // The list's tail must be kept up along with its links, since appending goes by order.
    EXPECT_EQ(list.LastNode != nullptr ? list.LastNode->Signature : 0, 0x7C);
    EXPECT_EQ(x.Writer.WritePosition, nullptr) << "nothing written to the pass's output";
    // The nodes vector points into this list, so freeing comes after the last use of it.
    FreeItemRecords(Session(), &list);
  }

  ChunkPassContext x{};
  x.Session = Session();
  x.Item = Item();
  ItemRecords list{};
  ExtractedCDContext broken(&x, &list);
  const std::string noParts("\0\0\1\0", 4);
  // Four bytes are enough for a refusal: the count of parts is already 0.
  EXPECT_EQ(ExtractedCDCallback(reinterpret_cast<const BYTE*>(noParts.data()), 4, &broken),
            nnstatus::kGeneralFailure);
  EXPECT_EQ(list.FirstNode, nullptr);
  // The eight bytes come from the sound file, so this failure is due to the missing pass context,
  // not to the data.
  ExtractedCDContext passless(nullptr, &list);
  EXPECT_EQ(ExtractedCDCallback(reinterpret_cast<const BYTE*>(file.data()), 8, &passless), nnstatus::kGeneralFailure);
  EXPECT_EQ(list.FirstNode, nullptr);
}

}  // namespace
}  // namespace nntest
