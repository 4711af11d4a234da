// Pictures by URL or attachment: the records ComposeGraphic writes.
#include "htmlimport/graphic_composer.h"

#include "import_writer_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts the low byte first, so the result is the same on any host and at odd addresses: the bytes
// 64 00 in hex read as 100.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

class ComposeGraphicTest : public nntest::ImportWriterTest {
 protected:
  STATUS Compose(const char* options, WORD kind = kGraphicSourceUrl, const char* link = "http://x.test/a.gif") {
    // A test may compose several times. Starting a new output when one exists keeps First and
    // Signatures from meeting the records of an earlier call.
    if (Output() != nullptr) NewOutput();
    return ComposeGraphic(kind, link, options, Writer(), nullptr, nullptr);
  }
  RecordNode* First(WORD signature) {
    // The search runs from the front, so a repeated signature gives its earliest record. Null
    // means the record was not written, which some tests check for.
    for (RecordNode* n : OutNodes()) {
      if (n->Signature == signature) return n;
    }
    return nullptr;
  }
};

TEST_F(ComposeGraphicTest, UrlWithoutOptions) {
  ASSERT_EQ(Compose(nullptr), NOERROR);
  EXPECT_EQ(Signatures(), "FF85 DD 99 FFC4 95 DE");
  RecordNode* link = First(0xFFC4);
  EXPECT_EQ(Word(link->Data + 4), 4);
  EXPECT_EQ(Word(link->Data + 6), 0);
  EXPECT_EQ(Word(link->Data + 10), 19);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(link->Data + 24)), "http://x.test/a.gif");
  RecordNode* header = First(0x95);
  EXPECT_EQ(Word(header->Data + 24), 100);
  EXPECT_EQ(Word(header->Data + 26), 100);
  EXPECT_EQ(First(0x99)->Data[27], 0);
}

TEST_F(ComposeGraphicTest, WrapAndAlignment) {
  // The wrap values set bit 2 in the flags and the ALIGN values leave it clear. The floats give a
  // 0xE0 record, while WRAP_AROUND and the ALIGN values give 0xDF. INLINE gives neither.
  struct Case {
    const char* options;
    BYTE flags;
    WORD signature;
    WORD value;
  } cases[] = {{"WrapText=WRAP_FLOAT_RIGHT", 2, 0xE0, 2},
               {"WrapText=wrap_float_left", 2, 0xE0, 1},
               {"WrapText=WRAP_AROUND", 2, 0xDF, 2},
               {"WrapText=ALIGN_BOTTOM", 0, 0xDF, 5},
               {"WrapText=ALIGN_CENTER", 0, 0xDF, 1},
               {"WrapText=INLINE", 0, 0, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(Compose(c.options), NOERROR) << c.options;
    EXPECT_EQ(First(0x99)->Data[27], c.flags) << c.options;
    // Both signatures are looked up in each case, so the one not expected must be absent. With
    // signature 0, as for INLINE, that goes for both.
    for (WORD s : {0xE0, 0xDF}) {
      RecordNode* n = First(s);
      if (s == c.signature) {
        ASSERT_NE(n, nullptr) << c.options;
        EXPECT_EQ(Word(n->Data + 2), c.value) << c.options;
      } else {
        EXPECT_EQ(n, nullptr) << c.options;
      }
    }
  }
}

TEST_F(ComposeGraphicTest, SizesLoadTypesAndAttachments) {
  // A width of 0 counts as no width and leaves the default of 100, while the height of 80 is taken
  // as it stands.
  ASSERT_EQ(Compose("ImageWidth=0 ImageHeight=80 LoadType=Deferred"), NOERROR);
  EXPECT_EQ(Word(First(0x95)->Data + 24), 100);
  EXPECT_EQ(Word(First(0x95)->Data + 26), 80);
  EXPECT_EQ(Word(First(0xFFC4)->Data + 6), 1);
  ASSERT_EQ(Compose("LoadType=Now", 1, "photo.jpg"), NOERROR);
  EXPECT_EQ(Word(First(0xFFC4)->Data + 6), 2);
  EXPECT_EQ(Word(First(0xFFC4)->Data + 4), 1);
  // Kind 2 without a link is refused with the error 1028 and not composed.
  EXPECT_EQ(Compose(nullptr, 2, nullptr), 1028);
}

TEST_F(ComposeGraphicTest, AltTextCaptionIdentityAndBorder) {
  ASSERT_EQ(Compose("AltText='A cat' Caption=Inbox CaptionPosition=Center CaptionFont=COLOR2 "
                    "ImageHTMLClass=|c| BorderStyle=SOLID BorderThicknessTop=2"),
            NOERROR);
  EXPECT_EQ(Signatures(), "FF85 DD 99 FFC4 95 FFCA FF76 FF7A FFFC DE");
  RecordNode* caption = First(0xFF76);
  EXPECT_EQ(caption->Data[6], 1);
  EXPECT_EQ(Word(caption->Data + 12), 1);
  EXPECT_EQ(caption->Data[14], 255);
  EXPECT_EQ(caption->Data[15], 0);
  EXPECT_EQ(caption->Data[16], 0);
  // The text is compared by its given length of five bytes, so the check does not depend on a NUL
  // after it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(caption->Data + 32), 5), "Inbox");
  RecordNode* identity = First(0xFF7A);
  EXPECT_EQ(Word(identity->Data + 6), 1);  // class length
  EXPECT_EQ(identity->Data[26], 'c');
  // "border" in lower case alone: no border record; a caption without a
  // font has no colour.
  ASSERT_EQ(Compose("Caption=x AltText=border"), NOERROR);
  EXPECT_EQ(First(0xFFFC), nullptr);
  EXPECT_EQ(Word(First(0xFF76)->Data + 12), 8);
}

}  // namespace
