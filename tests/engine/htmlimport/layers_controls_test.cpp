// Layer option text from HTML and edit controls from input and textarea.
#include "htmlimport/layers_controls.h"

#include "import_test_doc.h"
#include "import_writer_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nntest::ImportDoc;

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

std::string LayerOptions(const char* html, std::size_t size = 2048) {
  ImportDoc doc(html);
  std::string buffer(size, '#');
  BuildLayerOptions(&doc.context, doc.Id("x"), buffer.data(), size);
  return buffer.c_str();
}

TEST(BuildLayerOptions, PairsInOrder) {
  EXPECT_EQ(LayerOptions("<div id=x style=\"top:20px;left:10px\" class=box>a</div>"),
            "left='10px' top='20px' LayerHTMLClass='box' LayerHTMLID='x' ");
  EXPECT_EQ(LayerOptions("<div id=x class=\"a'b&quot;c|d\">a</div>"),
            "LayerHTMLClass=~a'b\"c|d~ LayerHTMLID='x' ");
  EXPECT_EQ(LayerOptions("<div id=x class=\"a'b\">a</div>"), "LayerHTMLClass=\"a'b\" LayerHTMLID='x' ");
  EXPECT_EQ(LayerOptions("<div id=x class=sctnc1 style=\"top:1px\">a</div>"),
            "LayerHTMLClass='sctnc1' LayerHTMLID='x' ");
  // A pair that does not fit is left out whole.
  EXPECT_EQ(LayerOptions("<div id=x style=\"top:20px;position:absolute\">a</div>", 40), "position='absolute' top='20px' ");
}

class FormControlTest : public nntest::ImportWriterTest {
 protected:
  STATUS Convert(ImportDoc& doc) {
    if (Output() != nullptr) NewOutput();
    return ConvertFormControl(Pass(), &doc.context, doc.Id("x"));
  }
  RecordNode* First(WORD signature) {
    if (Output() == nullptr) return nullptr;
    for (RecordNode* n : OutNodes()) {
      if (n->Signature == signature) return n;
    }
    return nullptr;
  }
  std::string Text() {
    RecordNode* n = First(0xFF85);
    return n == nullptr ? "<none>" : std::string(reinterpret_cast<const char*>(n->Data + 8), n->Length - 8);
  }
};

TEST_F(FormControlTest, PasswordInput) {
  ImportDoc doc("<input id=x type=PASSWORD value=x>");
  ASSERT_EQ(Convert(doc), NOERROR);
  EXPECT_EQ(Signatures(), "DD FFAD FF85 FFEA FFF7 AE DE");
  EXPECT_EQ(Word(First(0xFFF7)->Data + 4), 4);
  EXPECT_EQ(Text(), "x");
  RecordNode* control = First(0xFFEA);
  EXPECT_EQ(Word(control->Data + 12), 1440);  // one inch
  EXPECT_EQ(Word(control->Data + 14), 360);   // a quarter inch
  EXPECT_EQ(control->Data[40], 255);
}

TEST_F(FormControlTest, TextareaOfTwoLines) {
  ImportDoc doc("<textarea id=x style=\"width:200%;height:50%;background-color:red\">one\ntwo</textarea>");
  ASSERT_EQ(Convert(doc), NOERROR);
  EXPECT_EQ(Text(), std::string("one\0two", 7));
  EXPECT_EQ(doc.context.skipChildren, 1u);
  RecordNode* control = First(0xFFEA);
  EXPECT_EQ(Word(control->Data + 8) & 1, 1);
  EXPECT_EQ(Word(control->Data + 12), 100);
  EXPECT_EQ(Word(control->Data + 14), 50);
  EXPECT_EQ(Word(control->Data + 38), 1);
  EXPECT_EQ(control->Data[40], 255);
  EXPECT_EQ(control->Data[41], 0);
  EXPECT_EQ(Word(First(0xFFF7)->Data + 4), 1);
}

TEST_F(FormControlTest, ValuesAndOtherElements) {
  ImportDoc none("<input id=x>");
  ASSERT_EQ(Convert(none), NOERROR);
  EXPECT_EQ(Text(), "");
  const std::string html = "<input id=x value=\"" + std::string(5000, 'v') + "\">";
  ImportDoc longValue(html.c_str());
  ASSERT_EQ(Convert(longValue), NOERROR);
  EXPECT_EQ(Text(), std::string(4095, 'v'));
  ImportDoc other("<p id=x>a</p>");
  EXPECT_EQ(Convert(other), NOERROR);
  EXPECT_EQ(First(0xFFEA), nullptr);
}

}  // namespace
