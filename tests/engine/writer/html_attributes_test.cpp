// HTML attributes of rich-text elements: order, escaping, the style
// destination, automatic quoting and the removal of the engine's
// directives.
#include "engine/writer/writer_fixture.h"

#include "writer/html_attributes.h"

namespace {

using nntest::Put16;
using nntest::WriterTest;

// An HTML attributes record with the texts id, class, style, title, other, name.
std::vector<BYTE> Attributes(const std::string& id, const std::string& cls, const std::string& style,
                             const std::string& title, const std::string& other, const std::string& name) {
  const std::string* texts[] = {&id, &cls, &style, &title, &other, &name};
  // The fixed part is 26 bytes: signature, total length and six text lengths take the first 16,
  // and the last ten stay zero. The texts follow from byte 26.
  std::vector<BYTE> b(26, 0);
  Put16(&b, 0, 0xFFF4);
  // Lengths and texts go in the same order, since the record holds no offsets: id's length is at
  // byte 4, name's at byte 14, and the id starts at byte 26.
  for (int i = 0; i < 6; ++i) {
    Put16(&b, 4 + 2 * i, static_cast<WORD>(texts[i]->size()));
    b.insert(b.end(), texts[i]->begin(), texts[i]->end());
  }
  // The total length counts the texts too, so it can be set only after the loop has appended them.
  Put16(&b, 2, static_cast<WORD>(b.size()));
  return b;
}

class HtmlAttributesTest : public WriterTest {
 protected:
  std::string Write(const std::vector<BYTE>& record, char* replacement = nullptr, char* style = nullptr,
                    DWORD capacity = 0, STATUS expected = NOERROR) {
    // Records and output are both cleared first, so a test may call this repeatedly and Output()
    // holds the text of the last call alone.
    ResetRecords();
    RecordNode* node = AddRecord(record);
    OutReset(Context(), kSelectOutput, 0);
    EXPECT_EQ(WriteHtmlAttributes(node, Context(), replacement, style, capacity), expected);
    return Output();
  }
};

TEST_F(HtmlAttributesTest, AttributesInTheirOrder) {
  // The name is stored last in the record but comes second in the output, right after the id.
  EXPECT_EQ(Write(Attributes("i1", "c1", "color:red", "A & B", "", "n1")),
            " id=\"i1\" name=\"n1\" class=\"c1\" style=\"color:red\" title=\"A &amp; B\"");
  EXPECT_EQ(Write(Attributes("", "", "", "", "", "")), "");
  // With a style destination the author's style is appended to what the buffer holds, and no style
  // attribute reaches the output.
  char style[64] = "margin:0;";
  EXPECT_EQ(Write(Attributes("", "", "color:red", "", "", ""), nullptr, style, sizeof style), "");
  EXPECT_STREQ(style, "margin:0;color:red");
}

// The writers add ";" after an author's style unless it already ends a
// declaration; the ";" of a reference the escaper wrote does not.
TEST_F(HtmlAttributesTest, StyleEndsADeclarationOnlyWithItsOwnSemicolon) {
  // In "content:&#34;" the last ";" closes the reference, so a further ";" is still needed. In
  // "a:&amp;;" the first one closes the reference and the second ends the declaration.
  struct Case {
    const char* style;
    bool ends;
  } cases[] = {
      {"color:red;", true},       {"color:red", false},          {"", false},
      {"font-family:&quot;Sans&quot;", false}, {"content:&#34;", false}, {"content:&#x22;", false},
      {"a:&amp;;", true},         {";", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EndsStyleDeclaration(c.style, std::strlen(c.style)), c.ends) << c.style;
  }
  // As the escaper leaves a quoted family in the style destination.
  char style[64] = "";
  Write(Attributes("", "", "font-family:\"Sans\"", "", "", ""), nullptr, style, sizeof style);
  EXPECT_STREQ(style, "font-family:&quot;Sans&quot;");
  EXPECT_FALSE(EndsStyleDeclaration(style, std::strlen(style)));
}

TEST_F(HtmlAttributesTest, OtherTextWithoutTheEngineDirectives) {
  struct Case {
    const char* other;
    const char* written;
  } cases[] = {
      {"LarimTHEAD=Yes onclick=x", " onclick=x"},
      {"Caption='A table' LarimDataTable=1", ""},  // nothing left: no stray blank
      {" onclick=x", " onclick=x"},
      {"data-a=1 src=img.gif", " data-a=1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(Attributes("", "", "", "", c.other, "")), c.written) << c.other;
  }
  // A replacement stands in for the record's own other text, so "ignored=1" is not written, and
  // directives are removed from it in the same way.
  char replacement[] = "LarimTH=1 border=2";
  EXPECT_EQ(Write(Attributes("", "", "", "", "ignored=1", ""), replacement), " border=2");
}

TEST_F(HtmlAttributesTest, AutomaticQuoting) {
  Context()->Options.EventFlags = kEventAutoQuoteParams;
  struct Case {
    const char* other;
    const char* written;
  } cases[] = {
      {"a=1 b=2", " a=\"1\" b=\"2\""},
      {"a=\"1 2\" b='x'", " a=\"1 2\" b='x'"},
      {"a=x\"y <b>", " a=\"x&quot;y\" &lt;b&gt;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Write(Attributes("", "", "", "", c.other, "")), c.written) << c.other;
  }
}

TEST_F(HtmlAttributesTest, LengthsPastTheRecordAreRefused) {
  std::vector<BYTE> record = Attributes("id", "", "", "", "", "");
  // Byte 4 holds the id's length. The record is 28 bytes long with 2 bytes of text, so a claim of
  // 40 passes its end.
  Put16(&record, 4, 40);
  EXPECT_EQ(Write(record, nullptr, nullptr, 0, nnstatus::kGeneralFailure), "");
  EXPECT_EQ(LogCount("HTML attribute lengths pass the record's end"), 1);
}

} // namespace
