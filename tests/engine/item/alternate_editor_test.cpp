// SetupAlternateEditor: the form's events in $HTMLCode and the head formula
// in $HTMLHeadTag that loads the editor for one field.
#include "engine/item/bound_item_fixture.h"

#include "session/database_helpers.h"

#include "nnotes/formula.h"
#include "nnotes/nsfdata.h"
#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using nntest::Bytes;

// Checks what SetupAlternateEditor stores on a note: the bytes of $HTMLCode at fixed offsets, and
// the text of the $HTMLHeadTag formula. The first test walks the stored records and repeats the
// call to show that the result stays the same. The second varies field name, length and toolbar,
// and searches the formula read back through HeadFormula.
class AlternateEditorTest : public nntest::BoundItemTest {
 protected:
  std::string HeadFormula() {
    // One byte more than the longest formula text; the returned length then cuts the string to
    // what was written.
    std::string buffer(MAXFORMULATEXT + 1, '\0');
    const WORD n = item_->GetFormulaItem("$HTMLHeadTag", buffer.data());
    return std::string(buffer.data(), n);
  }
};

// Words are stored low byte first: F9 FF reads as 0xFFF9.
WORD At(const Bytes& b, std::size_t at) { return static_cast<WORD>(b[at] | b[at + 1] << 8); }

TEST_F(AlternateEditorTest, EventsAsStored) {
  ASSERT_EQ(item_->SetupAlternateEditor("CKeditor", "Body", 4, nullptr), NOERROR);
  const Bytes code = ItemValue(note_, "$HTMLCode");
  // The type word, two events (header, data part, script) and two closing records: 2 + 76 + 64 +
  // 32 = 174 bytes. The parts therefore start at 2, 78, 142 and 158.
  ASSERT_EQ(code.size(), 2u + (32 + 18 + 26) + (32 + 18 + 14) + 16 + 16);
  EXPECT_EQ(At(code, 0), TYPE_COMPOSITE);
  // onload: event 13, JavaScript, 26 bytes of script in one data part.
  const struct {
    std::size_t at;
    WORD event;
    std::string script;
  } events[] = {{2, 13, "doLoadAlternateEditor() ; "}, {78, 16, std::string("doSubmit() ; \0", 14)}};
  for (const auto& e : events) {
    SCOPED_TRACE(e.event);
    EXPECT_EQ(At(code, e.at), 0xFFF9);
    EXPECT_EQ(At(code, e.at + 2), 32);
    EXPECT_EQ(At(code, e.at + 8), e.event);
    EXPECT_EQ(At(code, e.at + 10), 4);
    EXPECT_EQ(At(code, e.at + 12), e.script.size());
    const std::size_t part = e.at + 32;
    EXPECT_EQ(At(code, part), 0xFFDC);
    EXPECT_EQ(At(code, part + 2), 18 + e.script.size());
    // The data part repeats the signature of the event header it follows.
    EXPECT_EQ(At(code, part + 4), 0xFFF9);
    EXPECT_EQ(At(code, part + 6), e.script.size());
    EXPECT_EQ(At(code, part + 8), 16000);
    EXPECT_EQ(std::string(code.begin() + part + 18, code.begin() + part + 18 + e.script.size()), e.script);
  }
  for (std::size_t at : {142u, 158u}) {
    EXPECT_EQ(At(code, at), 0xFF5F);
    EXPECT_EQ(At(code, at + 2), 16);
    EXPECT_EQ(At(code, at + 4), 2);
    EXPECT_EQ(At(code, at + 8), 7);
  }
  EXPECT_EQ(At(code, 142 + 6), 13);
  EXPECT_EQ(At(code, 158 + 6), 16);
  EXPECT_EQ(GetItemDataType(note_, "$HTMLHeadTag"), TYPE_FORMULA);

  // Again: one item of each name.
  ASSERT_EQ(item_->SetupAlternateEditor("CKeditor", "Body", 4, nullptr), NOERROR);
  EXPECT_EQ(ItemValue(note_, "$HTMLCode"), code);
}

TEST_F(AlternateEditorTest, HeadFormulaNamesTheFieldAndToolbar) {
  // The length is an upper bound: 4 cuts "BodyText" to "Body", while 40 stops at the end of
  // "Body". A null and an empty toolbar both give the default set. The last case is escaped twice,
  // for the script and then for the formula: the quote ' becomes \' and then \\', and one
  // backslash becomes two and then four.
  const struct {
    const char* field;
    WORD length;
    const char* toolbar;
    const char* editor;   // the text naming the field
    const char* set;      // the toolbar set line
  } cases[] = {
      {"BodyText", 4, nullptr, "new CKeditor( 'Body' ) ;", "ToolbarSet  = 'QuilvermarchDefault' ;"},
      {"Body", 40, "", "new CKeditor( 'Body' ) ;", "ToolbarSet  = 'QuilvermarchDefault' ;"},
      {"Body", 4, "Basic", "new CKeditor( 'Body' ) ;", "ToolbarSet  = 'Basic' ;"},
      // Quotes and backslashes stay inside the texts they stand in.
      {"a'b\"c\\", 6, "x\"); @Command", R"(new CKeditor( 'a\\'b\"c\\\\' ) ;)", R"(ToolbarSet  = 'x\"); @Command' ;)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    ASSERT_EQ(item_->SetupAlternateEditor("CKeditor", c.field, c.length, c.toolbar), NOERROR);
    EXPECT_EQ(item_->ErrorNumber, NOERROR);
    const std::string formula = HeadFormula();
    EXPECT_NE(formula.find(c.editor), std::string::npos) << formula;
    EXPECT_NE(formula.find(c.set), std::string::npos) << formula;
    EXPECT_NE(formula.find("@If(@IsDocBeingEdited; "), std::string::npos);
    EXPECT_NE(formula.find("oCKeditor1.Width            = '100%' ;"), std::string::npos);
    EXPECT_NE(formula.find("function doLoadAlternateEditor () { return true } "), std::string::npos);
  }
}

}  // namespace
