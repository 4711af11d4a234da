// Layers from a layout text and option strings: the records ComposeLayer
// writes.
#include "htmlimport/layer_composer.h"

#include "import_writer_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds layout texts and option strings to ComposeLayer and checks the bytes of the records that
// come out. Compose supplies the fixture's pass and font record and first replaces any output
// already there, so First and Signatures look at the latest call. First picks a node by signature,
// and Word, Double and LengthAt decode its fields, low byte first, at fixed offsets into Data.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
double Double(const BYTE* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

struct Length {
  WORD flags;
  double value;
  WORD unit;
};
// An encoded length keeps its flags at offset 0, the value at 8 and the unit at 16. The tests read
// two in a row, at Data + 8 and Data + 32, so each takes 24 bytes.
Length LengthAt(const BYTE* p) { return {Word(p), Double(p + 8), Word(p + 16)}; }

class ComposeLayerTest : public nntest::ImportWriterTest {
 protected:
  void SetUp() override {
    ImportWriterTest::SetUp();
    font_.Header.Signature = 0xFF85;
    font_.Header.Length = sizeof font_;
    font_.FontID = 0x0A000001;
  }
  STATUS Compose(const char* options, const char* layout = nullptr, LONG z = 1, LayerParagraph* paragraph = nullptr) {
    if (Output() != nullptr) NewOutput();
    return ComposeLayer(z, Pass(), options, layout, &font_, nullptr, paragraph);
  }
  RecordNode* First(WORD signature) {
    for (RecordNode* n : OutNodes()) {
      if (n->Signature == signature) return n;
    }
    return nullptr;
  }
  CDTEXT font_{};
};

TEST_F(ComposeLayerTest, SpecificationGivesPositionAndBox) {
  ASSERT_EQ(Compose(nullptr, "auto;auto;250px;150px;;x"), NOERROR);
  EXPECT_EQ(Signatures(), "DD 6C 6B 6A 81 FF82 83 FF85 DE");
  RecordNode* position = First(107);
  // The two auto fields of the layout text surface as flag 1 in the lengths of this record, while
  // the 250px and 150px fields become the width and height of the box record.
  EXPECT_EQ(position->Data[2], 1);
  EXPECT_EQ(LengthAt(position->Data + 8).flags, 1);
  EXPECT_EQ(LengthAt(position->Data + 32).flags, 1);
  RecordNode* box = First(106);
  const Length width = LengthAt(box->Data + 8);
  const Length height = LengthAt(box->Data + 32);
  EXPECT_EQ(width.value, 250);
  EXPECT_EQ(width.unit, 2);
  EXPECT_EQ(height.value, 150);
  // Without Text= the content starts with an empty text.
  EXPECT_EQ(First(0xFF85)->Length, 8u);
}

TEST_F(ComposeLayerTest, ImportOptions) {
  ASSERT_EQ(Compose("position=relative top=10px Text=Hi", nullptr, -3), NOERROR);
  RecordNode* position = First(107);
  EXPECT_EQ(position->Data[2], 2);
  // The z-index is a signed 32-bit number split over two words: -3 is stored as 0xFFFD, then
  // 0xFFFF, and the cast brings the sign back.
  EXPECT_EQ(static_cast<std::int32_t>(Word(position->Data + 4) | Word(position->Data + 6) << 16), -3);
  const Length top = LengthAt(position->Data + 8);
  EXPECT_EQ(top.value, 10);
  EXPECT_EQ(top.unit, 2);
  RecordNode* box = First(106);
  // With neither a layout text nor size options, both sides of the box fall back to 100.
  EXPECT_EQ(LengthAt(box->Data + 8).value, 100);
  EXPECT_EQ(LengthAt(box->Data + 32).value, 100);
  RecordNode* text = First(0xFF85);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->Data + 8), text->Length - 8), "Hi");
  // The paragraph takes a new id, and its reference names it.
  EXPECT_EQ(Word(First(0xFF82)->Data + 4), Word(First(0x83)->Data + 2));
}

TEST_F(ComposeLayerTest, Backgrounds) {
  struct Case {
    const char* repeat;
    BYTE value;
  } cases[] = {{"center", 6}, {"Centre", 6}, {"tiled", 4}, {"tile", 4}, {"once", 1}, {"SIZE_TO_FIT", 5}};
  for (const Case& c : cases) {
    const std::string options = std::string("BackgroundImage=a.gif BackgroundRepeat=") + c.repeat;
    ASSERT_EQ(Compose(options.c_str()), NOERROR);
    EXPECT_EQ(First(99)->Data[2], c.value) << c.repeat;
  }
  // The replica id needs 16 hex digits. This one has 15, so its eight bytes stay zero, while the
  // 16 digits further down are stored low word first, which puts CDEF in front.
  ASSERT_EQ(Compose("BackgroundImage=a.gif BackgroundReplica=0123456789ABCDE BackgroundColor=red "
                    "BackgroundFilePath=x"),
            NOERROR);
  EXPECT_EQ(Signatures(), "DD 6C 6B 6A DD 72 FFF6 63 DE 81 FF82 83 FF85 DE");
  RecordNode* resource = First(0xFFF6);
  EXPECT_EQ(Word(resource->Data + 4), 0x0C);
  const BYTE* replica = resource->Data + 28 + 1;  // after the path "x"
  for (int i = 0; i < 8; ++i) EXPECT_EQ(replica[i], 0);
  ASSERT_EQ(Compose("BackgroundImage=a.gif BackgroundReplica=0123456789ABCDEF"), NOERROR);
  EXPECT_EQ(Word(First(0xFFF6)->Data + 28), 0xCDEF);
  // Only the CSS spelling of the image: no background.
  ASSERT_EQ(Compose("background-image=a.gif"), NOERROR);
  EXPECT_EQ(First(99), nullptr);
}

TEST_F(ComposeLayerTest, HideWhenAndIdentity) {
  const BYTE formula[3] = {1, 2, 3};
  LayerParagraph paragraph;
  paragraph.HideFormula = formula;
  paragraph.HideFormulaLength = 3;
  ASSERT_EQ(Compose("LayerHTMLClass=box", nullptr, 1, &paragraph), NOERROR);
  EXPECT_EQ(Signatures(), "DD 6C FF7A 6B 6A 81 FF82 FFBB 83 FF85 DE");
  EXPECT_EQ(Word(First(0xFF82)->Data + 62) & 0x0800, 0x0800);
  // The paragraph struct works both ways: it carries the formula in and brings back the id given
  // to the FFBB record.
  EXPECT_EQ(paragraph.HideWhenId, Word(First(0xFFBB)->Data + 4));
}

}  // namespace
