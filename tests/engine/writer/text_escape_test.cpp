// Escaped text: the character rules in running text and attribute values,
// the reference options, computed texts and the periodic delivery.
#include "writer/text_escape.h"

#include "writer_fixture.h"

#include "support/plane_characters.h"

#include "nnotes/formula.h"
#include "nnotes/osmem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Holds the escaping of text to exact strings. Escape clears the selected output, runs one text
// through AppendEscapedHTMLText without a caller's buffer and returns what was written; it takes
// its rules from Context()->Options, so a test sets those first. Compile supplies the bytes that
// AppendHTMLTextAtCursor evaluates as a formula. The delivery test attaches a temporary stream to
// the context, and there the result is the stream's content followed by what is left in the
// output.
class TextEscapeTest : public nntest::WriterTest {
 protected:
  std::string Escape(const std::string& text, int attributeMode = 0, int rawMode = 0) {
    OutReset(Context(), kSelectOutput, 0);
    EXPECT_EQ(AppendEscapedHTMLText(Context(), text.data(), static_cast<WORD>(text.size()), nullptr, 0,
                                    attributeMode, 0, rawMode, 1),
              NOERROR);
    return Output();
  }
  // A compiled formula; the block is freed at the end of the test.
  std::string Compile(const char* source) {
    FORMULAHANDLE h = NULLHANDLE;
    WORD length = 0;
    EXPECT_EQ(NSFFormulaCompile(nullptr, 0, source, static_cast<WORD>(std::strlen(source)), &h, &length,
                                nullptr, nullptr, nullptr, nullptr, nullptr),
              NOERROR);
    // Copied by length while the block is still locked, since compiled bytes may include zeros;
    // the string owns its data once the block is freed below.
    std::string bytes(static_cast<const char*>(OSLockObject(h)), length);
    OSUnlockObject(h);
    OSMemFree(h);
    return bytes;
  }
};

// The defaults of a case, so that {} means kept blanks, tabs of three, named references and HTML.
// Designated initializers have to follow the order of these members.
struct Options {
  bool spaces = true;
  WORD tabs = 3;
  bool xml = false;
  WORD language = kLanguageHtml;
  bool noExtended = false;
};

}  // namespace

TEST_F(TextEscapeTest, CharacterRules) {
  // With blanks kept, a blank turns into a reference beside another blank or at the end, while the
  // single one in "a b" stays. A character led by 0x14 carries its code point in the next two
  // bytes, high byte first: 20 AC is 0x20AC, hence &#8364;.
  struct {
    // A std::string, because "a\0b"s must keep its zero byte and reach the call as three bytes.
    std::string text;
    Options o;
    // With 1 an apostrophe becomes &#39; and line breaks are dropped instead of written as CR LF.
    int attribute;
    // With 1 ampersands and double blanks pass unchanged, yet quotes, \x82 and \x7F still become
    // references.
    int raw;
    const char* html;
  } cases[] = {
      {"a  b", {}, 0, 0, "a&nbsp;&nbsp;b"},
      {"a b", {}, 0, 0, "a b"},
      {"a ", {}, 0, 0, "a&nbsp;"},
      {"a  b", {.spaces = false}, 0, 0, "a  b"},
      {"\"<>&'", {}, 0, 0, "&quot;&lt;&gt;&amp;'"},
      {"a&b  \"", {}, 0, 1, "a&b  &quot;"},
      {"O'Neil \"<&>", {}, 1, 0, "O&#39;Neil &quot;&lt;&amp;&gt;"},
      {"\t", {}, 0, 0, "&nbsp;&nbsp;&nbsp;"},
      {"\t", {.tabs = 0}, 0, 0, " "},
      {"\t", {.tabs = 2, .xml = true}, 0, 0, "&#160;&#160;"},
      {"a \t", {.xml = true}, 0, 0, "a &#160;&#160;&#160;"},
      {"a\0b"s, {}, 0, 0, "a\r\nb"},
      {"a\r\nb", {}, 1, 0, "ab"},
      {"a\0b"s, {}, 1, 0, "ab"},          // never a reference to NUL
      {"\x82", {}, 0, 0, "&eacute;"},
      {"\x82", {.xml = true}, 0, 0, "&#233;"},
      {"\x9C", {}, 0, 0, "&pound;"},
      {"\x14\x20\xAC", {}, 0, 0, "&euro;"},
      {"\x14\x20\xAC", {.xml = true, .language = kLanguageXhtml}, 0, 0, "&#8364;"},
      {"\x01\x76", {}, 0, 0, "&trade;"},
      {"\x01\x76", {.xml = true}, 0, 0, "&#8482;"},
      {"\x01\x76", {.xml = true, .noExtended = true}, 0, 0, "&#8482;"},
      {"\x14\x4E\x2D", {}, 0, 0, "&#20013;"},  // no entity, not in ISO-8859-1
      {"\x07", {}, 0, 0, "&bull;"},
      {"\x07", {.xml = true}, 0, 0, "&#8226;"},
      {"x\x19y", {}, 0, 0, "x&darr;y"},   // a lone byte b as the form 01 b
      {"x\ry", {}, 0, 0, "x&#13;y"},
      {"x\ry", {.language = kLanguageXhtml}, 0, 0, "x&#13;y"},
      {"\x7F", {.language = kLanguageXhtml}, 0, 0, "&#127;"},
      {"", {}, 0, 0, ""},
      // Longer runs of plain bytes between the ones with rules.
      {"Tom's  report: <b>bold</b> & more\tend", {}, 0, 0,
       "Tom's&nbsp;&nbsp;report: &lt;b&gt;bold&lt;/b&gt; &amp; more&nbsp;&nbsp;&nbsp;end"},
      {"Tom's  report: <b>bold</b> & more", {.spaces = false}, 1, 0,
       "Tom&#39;s  report: &lt;b&gt;bold&lt;/b&gt; &amp; more"},
      {"plain words\x82" "and more words\x7F" "then  two", {.language = kLanguageXhtml}, 0, 1,
       "plain words&eacute;and more words&#127;then  two"},
  };
  for (const auto& c : cases) {
    // The context outlives the case, so all five options are written each time; one left out would
    // carry over from the row before.
    ConversionOptions& o = Context()->Options;
    o.PreserveSpaces = c.o.spaces;
    o.TabWidth = c.o.tabs;
    o.EventFlags = c.o.xml ? kEventXmlEntities : 0;
    o.OutputLanguage = c.o.language;
    o.NoExtendedSpecialCharacters = c.o.noExtended;
    EXPECT_EQ(Escape(c.text, c.attribute, c.raw), c.html) << c.text;
  }
}

// A character of every plane in use gives one reference, of its code point
// (never one of each half of a surrogate pair), in running text and in
// attribute values.
TEST_F(TextEscapeTest, EveryPlaneInUseGetsOneReference) {
  for (const nntest::PlaneCharacter& c : nntest::kPlaneCharacters) {
    SCOPED_TRACE(c.utf8);
    for (int attribute : {0, 1}) {
      Context()->Options.EventFlags = 0;
      Context()->Options.OutputLanguage = kLanguageHtml;
      // The brackets on both sides show that exactly the character's own bytes were consumed: one
      // too many or too few would spoil the closing &gt;.
      EXPECT_EQ(Escape("<" + c.lmbcs + ">", attribute), "&lt;" + c.html + "&gt;");
      Context()->Options.EventFlags = kEventXmlEntities;
      Context()->Options.OutputLanguage = kLanguageXhtml;
      EXPECT_EQ(Escape("<" + c.lmbcs + ">", attribute), "&lt;" + c.numeric + "&gt;");
    }
  }
}

TEST_F(TextEscapeTest, AppendsToACallersBufferWithinItsSize) {
  char buffer[10] = "ab";
  EXPECT_EQ(AppendEscapedHTMLText(Context(), "<", 1, buffer, sizeof buffer, 1, 0, 0, 0), NOERROR);
  EXPECT_STREQ(buffer, "ab&lt;");
  // Six characters are in the buffer, so even one more &lt; would need 11 bytes with the
  // terminator, against 10. No part of a reference is written.
  EXPECT_EQ(AppendEscapedHTMLText(Context(), "<<", 2, buffer, sizeof buffer, 1, 0, 0, 0), nnstatus::kNoMemory);
  EXPECT_STREQ(buffer, "ab&lt;");
  EXPECT_EQ(Context()->Writer.OverflowStatus, nnstatus::kNoMemory);
  // Text meant for a caller's buffer must not reach the selected output, even when it fails to
  // fit.
  EXPECT_EQ(Output(), "");
  // Plain text that does not fit: what fits is written, as byte by byte.
  char small[8] = "ab";
  // Eight characters after "ab" would need 11 bytes of the 8; c to g fit, and the last byte holds
  // the terminator.
  EXPECT_EQ(AppendEscapedHTMLText(Context(), "cdefghij", 8, small, sizeof small, 1, 0, 0, 0), nnstatus::kNoMemory);
  EXPECT_STREQ(small, "abcdefg");
}

TEST_F(TextEscapeTest, ComputedTexts) {
  struct {
    const char* formula;
    const char* html;
  } cases[] = {
      {"\"a<b\"", "a&lt;b"},
      {"\"x\" : \"y & z\"", "x;y &amp; z"},
      {"1 + 1.5", "2.5"},
      {"\"\"", ""},
  };
  Context()->Options.PreserveSpaces = true;
  for (const auto& c : cases) {
    std::string compiled = Compile(c.formula);
    OutReset(Context(), kSelectOutput, 0);
    // The final 1 has the bytes evaluated as a formula and the result escaped; a list comes out
    // joined by semicolons.
    AppendHTMLTextAtCursor(Context(), compiled.data(), static_cast<WORD>(compiled.size()), 0, 1);
    EXPECT_EQ(Output(), c.html) << c.formula;
  }
  // Bytes that are no compiled formula write nothing (not the bytes).
  OutReset(Context(), kSelectOutput, 0);
  AppendHTMLTextAtCursor(Context(), "garbage", 7, 0, 1);
  EXPECT_EQ(Output(), "");
}

TEST_F(TextEscapeTest, LongTextsAreDeliveredWhileWritten) {
  // Short runs between escapes, and one long run of plain bytes.
  const struct {
    const char* piece;
    const char* html;
  } cases[] = {{"a<b ", "a&lt;b "}, {"plain text without any rule ", "plain text without any rule "}};
  for (const auto& c : cases) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    OutReset(Context(), kSelectOutput, 0);
    Context()->Render.OutputStream = stream;
    // Far below the text's length of at least 1200 bytes, so deliveries have to happen during the
    // call.
    Context()->Options.EventChunkSize = 400;
    std::string text, expected;
    while (text.size() < 1200) {
      text += c.piece;
      expected += c.html;
    }
    AppendHTMLTextAtCursor(Context(), text.data(), static_cast<WORD>(text.size()), 0, 0);
    // The stream is new, so its position is the number of bytes delivered; it must be read before
    // the rewind, which also allows the switch from writing to reading.
    long delivered = std::ftell(stream);
    EXPECT_GT(delivered, 0) << c.piece;
    EXPECT_LE(Output().size(), 400u) << c.piece;
    std::string all(static_cast<std::size_t>(delivered), '\0');
    std::rewind(stream);
    ASSERT_EQ(std::fread(all.data(), 1, all.size(), stream), all.size());
    EXPECT_EQ(all + Output(), expected) << c.piece;
    std::fclose(stream);
    // Cleared so that the context does not keep a pointer to the closed stream.
    Context()->Render.OutputStream = nullptr;
  }
}
