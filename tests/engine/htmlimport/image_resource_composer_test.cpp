// Pictures and cell backgrounds of image resources: the records
// ComposeImageFromSource writes.
#include "htmlimport/image_resource_composer.h"

#include "import_writer_fixture.h"
#include "nnotes/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Composes image resources into the fixture's output segment and checks the written records byte
// by byte. A test passes a name, an option string and perhaps a picture through Compose, looks a
// record up by signature with First, and reads its fields at fixed offsets with Word, which puts
// the low byte first: EF CD reads as 0xCDEF. Node pointers last only until the next Compose, which
// empties the output. The last test calls the composer directly, because it also passes a copy
// callback.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

class ImageResourceTest : public nntest::ImportWriterTest {
 protected:
  STATUS Compose(const char* name, const char* options, int background, const ImageResourcePicture* picture = nullptr,
                 WORD resourceClass = kImageResourceClass) {
    // Dropping the previous output lets a test compose several times and still have First find the
    // record of the latest call.
    if (Output() != nullptr) NewOutput();
    return ComposeImageFromSource(3, resourceClass, name, options, background, Writer(), picture, nullptr);
  }
  RecordNode* First(WORD signature) {
    if (Output() == nullptr) return nullptr;
    for (RecordNode* n : OutNodes()) {
      if (n->Signature == signature) return n;
    }
    return nullptr;
  }
  // The name at the end of a resource record.
  static std::string Name(const RecordNode* n) {
    // The name has no terminator, so its length comes from offset 12. It starts after the 28-byte
    // header, the two variable parts sized at offsets 14 and 16, and the 8 replica bytes. A record
    // written without a replica can't be read this way.
    const WORD length = Word(n->Data + 12);
    return std::string(reinterpret_cast<const char*>(n->Data + 28 + Word(n->Data + 14) + Word(n->Data + 16) + 8),
                       length);
  }
};

TEST_F(ImageResourceTest, InlinePictureOfAnHtmlImage) {
  ImageResourcePicture picture;
  picture.Width = 120;
  picture.Height = 80;
  picture.Align = "right";
  // An array rather than a literal pointer, so the check after the call can show that cutting the
  // name at the question mark leaves the caller's text alone.
  const char name[] = "logo.gif?Open";
  ASSERT_EQ(Compose(name, nullptr, 0, &picture), NOERROR);
  EXPECT_STREQ(name, "logo.gif?Open");
  EXPECT_EQ(Signatures(), "DD 99 7D E0 FFF6 DE");
  RecordNode* graphic = First(0x99);
  EXPECT_EQ(graphic->Data[27], 3);
  EXPECT_EQ(Word(graphic->Data + 8), 120);
  EXPECT_EQ(Word(graphic->Data + 10), 80);
  EXPECT_EQ(Word(First(0x7D)->Data + 10), 120);
  EXPECT_EQ(Word(First(0x7D)->Data + 12), 80);
  EXPECT_EQ(Word(First(0xE0)->Data + 2), 2);
  EXPECT_EQ(Name(First(0xFFF6)), "logo.gif");
  EXPECT_EQ(Word(First(0xFFF6)->Data + 10), 19);
}

TEST_F(ImageResourceTest, AlignmentWords) {
  struct Case {
    const char* align;
    WORD value;
  } cases[] = {{"texttop", 2}, {"absmiddle", 1}, {"bottom", 5}};
  for (const Case& c : cases) {
    ImageResourcePicture picture;
    picture.Align = c.align;
    ASSERT_EQ(Compose("a.gif", nullptr, 0, &picture), NOERROR);
    // Stops the test when the record is missing, since the next line reads through the pointer.
    ASSERT_NE(First(0xDF), nullptr) << c.align;
    EXPECT_EQ(Word(First(0xDF)->Data + 2), c.value) << c.align;
    EXPECT_EQ(First(0x99)->Data[27], 1) << c.align;
  }
}

TEST_F(ImageResourceTest, SpacingPathsAndReplicas) {
  ImageResourcePicture picture;
  picture.HSpace = "4";
  // The name is cut at the exclamation mark too. ImageType decides over the extension: the word at
  // offset 10 is 8 here, although the name ends in .gif, and 19 for a GIF name without the option.
  ASSERT_EQ(Compose("a.gif!x", "FilePath=img/a.gif ReplicaID=0123456789ABCDEF99 ImageType=JPEG", 0, &picture),
            NOERROR);
  RecordNode* identity = First(0xFF7A);
  ASSERT_NE(identity, nullptr);
  const WORD other = Word(identity->Data + 12);
  // The attribute text starts at offset 26 and keeps its trailing blank, 11 bytes in all.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(identity->Data + 26), other), "hspace='4' ");
  RecordNode* resource = First(0xFFF6);
  EXPECT_EQ(Word(resource->Data + 10), 8);
  EXPECT_EQ(Word(resource->Data + 4), 8);
  EXPECT_EQ(Word(First(0x7D)->Data + 8), 2);
  // The replica follows the path. Of the 18 hex digits the first 16 count, stored with the lowest
  // word first: 0123456789ABCDEF gives 0xCDEF at byte 0 and 0x0123 at byte 6.
  const BYTE* replica = resource->Data + 28 + Word(resource->Data + 16);
  EXPECT_EQ(Word(replica), 0xCDEF);
  EXPECT_EQ(Word(replica + 6), 0x0123);
  EXPECT_EQ(Name(resource), "a.gif");
}

TEST_F(ImageResourceTest, CellBackgrounds) {
  ASSERT_EQ(Compose("back.gif", "Repeat=SIZE_TO_FIT FilePath=x ReplicaID=0123456789ABCDE", 1), NOERROR);
  EXPECT_EQ(Signatures(), "FF5A FFEE");
  EXPECT_EQ(First(0xFFEE)->Data[4], 5);
  RecordNode* resource = First(0xFF5A);
  EXPECT_EQ(Word(resource->Data + 10), 19);
  EXPECT_EQ(Word(resource->Data + 4), 8);
  // FilePath=x takes one byte, so the replica starts at 29. Its option has only 15 digits, one
  // short of a full id, and the eight bytes stay zero.
  const BYTE* replica = resource->Data + 28 + 1;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(replica[i], 0);
  // This call empties the output that resource and replica point into, so the records are looked
  // up anew from here on.
  ASSERT_EQ(Compose("back.gif", nullptr, 1), NOERROR);
  EXPECT_EQ(First(0xFFEE)->Data[4], 4);
  ASSERT_EQ(Compose("back.gif", "BackgroundStorage=1", 1), NOERROR);
  EXPECT_EQ(Word(First(0xFF5A)->Data + 8), 6);
  // Just the header and the 8 characters of back.gif: no path and no replica bytes.
  EXPECT_EQ(First(0xFF5A)->Length, 28u + 8u);
}

TEST_F(ImageResourceTest, OtherClassesAndCopies) {
  // Another resource class is no error; it simply writes no graphic.
  EXPECT_EQ(Compose("a.gif", nullptr, 0, nullptr, 8), NOERROR);
  EXPECT_EQ(First(0x99), nullptr);
}

// MakeInLine=Yes: the operation's copy writes the picture between BEGIN
// and END; without one (an import's picture) the graphic stays empty.
TEST_F(ImageResourceTest, MakeInLineCopiesTheResourceRecords) {
  struct Copied {
    WORD width = 0, height = 0;
    RecordWriterState* writer = nullptr;
  } copied;
  copied.writer = Writer();
  // The callback captures nothing; its state arrives through the untyped pointer, which must be
  // the Copied object given beside it.
  InlineResourceCopy copy{[](void* pass, WORD width, WORD height) -> STATUS {
                            auto* c = static_cast<Copied*>(pass);
                            c->width = width;
                            c->height = height;
                            const BYTE header[32] = {0x7D, 0, 0, 0, 32};
                            return WriteCDRecord(header, 0x7D, sizeof header, c->writer);
                          },
                          &copied};
  NewOutput();
  ImageResourcePicture picture;
  picture.Width = 120;
  picture.Height = 80;
  copied.writer = Writer();
  ASSERT_EQ(ComposeImageFromSource(3, kImageResourceClass, "logo.gif", "MakeInLine=Yes AltText=Logo", 0, Writer(),
                                   &picture, nullptr, &copy),
            NOERROR);
  EXPECT_EQ(copied.width, 120);
  EXPECT_EQ(copied.height, 80);
  std::string sigs;
  for (RecordNode* n : OutNodes()) sigs += std::to_string(n->Signature) + " ";
  // In decimal, 221 is 0xDD, 125 is 0x7D, 65482 is 0xFFCA and 222 is 0xDE. Neither 153 (0x99) nor
  // 65526 (0xFFF6) appears, so the copy replaces both the graphic and the reference.
  EXPECT_EQ(sigs, "221 125 65482 222 ") << "BEGIN, the copied header, the alternate text, END";

  nn::StartLogCapture();
  // Without a copy callback the call still succeeds, and the log message is the sign that nothing
  // was copied.
  EXPECT_EQ(Compose("a.gif", "MakeInLine=Yes", 0), NOERROR);
  nn::StopLogCapture();
  EXPECT_EQ(First(0x99), nullptr);
  EXPECT_EQ(First(0xFFF6), nullptr) << "no reference in place of the copy";
  EXPECT_NE(std::string(nn::CapturedLog()).find("MakeInLine"), std::string::npos);
}

}  // namespace
