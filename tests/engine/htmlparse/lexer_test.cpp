// The lexer's token table: one row per input and reading mode, giving the
// tokens and the counts they leave.
#include "token_dump.h"

#include "htmlparse/html_tree.h"
#include "htmlparse/lexer.h"
#include "htmlparse/attribute_checks.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tag_dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace std::string_literals;
using nntest::Tokenise;

namespace {

// Feeds short inputs to the lexer and compares the tokens and counters with expected ones. The
// table-driven tests go through Tokenise, whose result joins the tokens into one string; the
// others build a nntest::LexerOver and call ReadToken themselves, so that they can look at the
// node, the text buffer, the stream or the lexer's fields. A token got from ReadToken belongs to
// the test, which frees it with ReleaseNodeList, unless the test pushed it back for good. Settings
// such as OptInputXml stay on after a call, so a test that changes one has to put it back.
struct TokenCase {
  const char* label;
  // A std::string and not a char pointer, because the last row has a NUL inside its input; the s
  // suffix on that literal keeps the characters after the NUL.
  std::string input;
  // Decides the fate of white space. For "a\nb", ModeMixed stores a space and ModePreformatted
  // keeps the line feed; ModeSkipWhite drops white space before the first character.
  int mode;
  // Decides what bytes from 0x80 up mean. The byte E9 becomes C3 A9 under EncodingLatin1 and stays
  // a single E9 under EncodingRaw.
  std::int32_t encoding;
  // The tokens in order, parted by one space. A sign before the quotes tells the kind: T text, C
  // comment, X CDATA, S marked section, ? PHP, P processing instruction, % ASP, D doctype. Bytes
  // that are not printable ASCII appear as \x and two upper-case digits; the rows are raw strings,
  // so that backslash is literal.
  std::string tokens;
  // An exact count, not a flag: "<p a=1 b=2 a=3>" leaves 4. A new or dropped report in the lexer
  // changes these numbers even when the tokens stay the same.
  std::uint32_t warnings;
  // Nonzero in one row only, "<b <i>", where the second "<" ends the tag and "i>" is then read as
  // text.
  std::uint32_t errors;
};

// A tab fills up to the next multiple of four: after "ab" it gives two spaces (2 to 4), after
// "abcd" four (4 to 8). A malformed UTF-8 sequence gives one U+FFFD (EF BF BD) for the whole
// sequence, not one per byte, as the five-byte and overlong rows show, while a stray E9 or FF in
// UTF-8 input is taken as Latin-1. Literals such as "a\xFF" "b" are split because a hex escape
// would otherwise take the following b as another digit.
const TokenCase kCases[] = {
    // White space by mode. In mixed mode the first white space after "<!--",
    // "<![" or "<?" is stored twice (the space inserted and itself).
    {"line feed in mixed text", "a\nb", ModeMixed, EncodingUtf8, R"(T"a b")", 0, 0},
    {"CR LF in mixed text", "a\r\nb", ModeMixed, EncodingUtf8, R"(T"a b")", 0, 0},
    {"line feed kept in pre", "a\nb", ModePreformatted, EncodingUtf8, R"(T"a\x0Ab")", 0, 0},
    {"runs collapse", "a  \tb", ModeMixed, EncodingUtf8, R"(T"a b")", 0, 0},
    {"leading white dropped", "  \n x", ModeSkipWhite, EncodingUtf8, R"(T"x")", 0, 0},
    {"tab at column 3", "ab\tc", ModePreformatted, EncodingUtf8, R"(T"ab  c")", 0, 0},
    {"tab at column 5", "abcd\te", ModePreformatted, EncodingUtf8, R"(T"abcd    e")", 0, 0},
    // Tags and attributes.
    {"attributes keep source order", "<p a=1 b=2 a=3>", ModeMixed, EncodingUtf8,
     R"(<p a="1" b="2" a="3">)", 4, 0},
    {"quoted value over two lines", "<a title=\"one\ntwo\">", ModeMixed, EncodingUtf8,
     R"(<a title="onetwo">)", 0, 0},
    {"backslash at a line end", "<a title=\"one\\\ntwo\">", ModeMixed, EncodingUtf8,
     R"(<a title="one two">)", 0, 0},
    {"empty tag after an unquoted value", "<br clear=all/>", ModeMixed, EncodingUtf8, R"(<br clear="all"/>)", 0, 0},
    {"url keeps its slash", "<a href=x/>", ModeMixed, EncodingUtf8, R"(<a href="x/">)", 0, 0},
    {"names fold to lower case", "<DIV CLASS=x>y</DIV>", ModeMixed, EncodingUtf8,
     R"(<div class="x"> T"y" </div>)", 0, 0},
    {"unknown element", "<blorp>", ModeMixed, EncodingUtf8, R"(<blorp>)", 1, 0},
    {"end tag ignores the rest", "</b foo>x", ModeMixed, EncodingUtf8, R"(</b> T"x")", 0, 0},
    {"stray quote and bad name", "<b \"=1 9x=2>", ModeMixed, EncodingUtf8, R"(<b>)", 3, 0},
    {"lt inside a tag ends it", "<b <i>", ModeMixed, EncodingUtf8, R"(<b> T"i>")", 1, 1},
    {"server section inside a tag", "<b <% x %>>", ModeMixed, EncodingUtf8, R"(<b <%section%>>)", 0, 0},
    // References.
    {"amp", "&amp;", ModeMixed, EncodingUtf8, R"(T"&")", 0, 0},
    {"nbsp stays apart", "a&nbsp; b", ModeMixed, EncodingUtf8, R"(T"a  b")", 0, 0},
    {"unknown entity stays", "&bogus;x", ModeMixed, EncodingUtf8, R"(T"&bogus;x")", 1, 0},
    {"lone ampersand", "a & b", ModeMixed, EncodingUtf8, R"(T"a & b")", 1, 0},
    {"no semicolon", "&eacute x", ModeMixed, EncodingUtf8, R"(T"\xC3\xA9 x")", 1, 0},
    {"160 after a space in raw input", "a &#160;b", ModeMixed, EncodingRaw, R"(T"a b")", 0, 0},
    {"160 in UTF-8 input", "a&#160;b", ModeMixed, EncodingUtf8, R"(T"a\xC2\xA0b")", 0, 0},
    {"euro in raw input", "&euro;", ModeMixed, EncodingRaw, R"(T"\x14 \xAC")", 0, 0},
    {"surrogate reference", "&#xD800;", ModeMixed, EncodingUtf8, R"(T"\xEF\xBF\xBD")", 0, 0},
    {"upper-case X is no reference", "&#XE9;", ModeMixed, EncodingUtf8, R"(T"&#XE9;")", 1, 0},
    {"reference in a value", "<a title=\"x&lt;y\">", ModeMixed, EncodingUtf8, R"(<a title="x<y">)", 0, 0},
    // Comments, sections, instructions.
    {"hyphen pair in a comment", "<!--a--b-->", ModeMixed, EncodingUtf8, R"(C"a==b--")", 1, 0},
    {"comment line break", "<!--x-->\ny", ModeMixed, EncodingUtf8, R"(C"x--" T"y")", 0, 0},
    {"CDATA", "<![CDATA[x]]>", ModeMixed, EncodingUtf8, R"(X"x")", 0, 0},
    {"marked section", "<![if !IE]>", ModeMixed, EncodingUtf8, R"(S"if  !IE")", 0, 0},
    {"php instruction", "<?php echo 1; ?>", ModeMixed, EncodingUtf8, R"(?"php  echo 1; ")", 0, 0},
    {"processing instruction", "<?xml version=\"1.0\"?>", ModeMixed, EncodingUtf8,
     R"(P"xml  version="1.0"?")", 0, 0},
    {"asp section", "<% x %>", ModeMixed, EncodingUtf8, R"(%"  x ")", 0, 0},
    {"other declaration dropped", "a<!ELEMENT x>b", ModeMixed, EncodingUtf8, R"(T"ab")", 0, 0},
    // The end of input.
    {"cut end tag", "ab</b", ModeMixed, EncodingUtf8, R"(T"ab")", 0, 0},
    {"lone lt at the end", "Hello <", ModeMixed, EncodingUtf8, R"(T"Hello <")", 0, 0},
    {"lt slash at the end", "Hello </", ModeMixed, EncodingUtf8, R"(T"Hello </")", 0, 0},
    {"start tag cut after its name", "x<b", ModeMixed, EncodingUtf8, R"(T"x" <b>)", 0, 0},
    {"cut comment", "<!--abc", ModeMixed, EncodingUtf8, R"(C"abc")", 1, 0},
    {"cut attribute value", "<a title=\"abc", ModeMixed, EncodingUtf8, R"(<a title="abc">)", 1, 0},
    // Doctypes.
    {"HTML 4.01 with lower-case public",
     "<!DOCTYPE html public \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">",
     ModeMixed, EncodingUtf8,
     R"(D"html PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd"")", 1, 0},
    // Input encodings.
    {"UTF-8 e acute", "\xC3\xA9", ModeMixed, EncodingUtf8, R"(T"\xC3\xA9")", 0, 0},
    {"stray Latin-1 byte in UTF-8", "a\xE9<b>", ModeMixed, EncodingUtf8, R"(T"a\xC3\xA9" <b>)", 0, 0},
    {"five-byte form", "\xF8\x88\x80\x80\x80", ModeMixed, EncodingUtf8, R"(T"\xEF\xBF\xBD")", 0, 0},
    {"overlong form", "\xC0\xAF", ModeMixed, EncodingUtf8, R"(T"\xEF\xBF\xBD")", 0, 0},
    {"Latin-1 e acute from memory", "\xE9", ModeMixed, EncodingLatin1, R"(T"\xC3\xA9")", 0, 0},
    {"Latin-1 0x80 is the euro", "\x80", ModeMixed, EncodingLatin1, R"(T"\xE2\x82\xAC")", 1, 0},
    {"Mac Roman 0x8E", "\x8E", ModeMixed, EncodingMac, R"(T"\xC3\xA9")", 0, 0},
    {"FF is a hard space in Latin-1", "a\xFF" "b", ModeMixed, EncodingLatin1, R"(T"a b")", 0, 0},
    {"FF is y diaeresis in UTF-8", "a\xFF" "b", ModeMixed, EncodingUtf8, R"(T"a\xC3\xBFb")", 0, 0},
    {"raw bytes stay", "\xE9", ModeMixed, EncodingRaw, R"(T"\xE9")", 0, 0},
    {"NUL and controls dropped", "a\0\x01" "b"s, ModeMixed, EncodingUtf8, R"(T"ab")", 0, 0},
};

}  // namespace

TEST(Lexer, TokenTable) {
  for (const TokenCase& c : kCases) {
    nntest::Tokens got = Tokenise(c.input, c.mode, c.encoding);
    // EXPECT and not ASSERT, so that one failing row does not hide those after it; the label tells
    // which row failed.
    EXPECT_EQ(got.Joined(), c.tokens) << c.label;
    EXPECT_EQ(got.warnings, c.warnings) << c.label;
    EXPECT_EQ(got.errors, c.errors) << c.label;
  }
}

namespace {

struct DoctypeCase {
  const char* text;
  // Expected doctypeVersion, a single bit per version: 1 for 2.0, 2 for 3.2, 4 for 4.01 and 8 for
  // 4.01 Transitional. 0 means that no version was named, which is also the result for "HTML 3.2
  // Final".
  std::int32_t version;
  // 1 only for the row that has a public identifier without the word PUBLIC. The version is still
  // found there, so the two fields are set independently.
  std::uint32_t badDoctype;
  // "public" in lower case costs one warning; "html" may stand in either case at no cost.
  std::uint32_t warnings;
};

}  // namespace

TEST(Lexer, DoctypeNamesItsVersion) {
  const DoctypeCase cases[] = {
      {"<!DOCTYPE html public \"-//W3C//DTD HTML 4.01//EN\">", 4, 0, 1},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", 8, 0, 0},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">", 0, 0, 0},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 3.2//EN\">", 2, 0, 0},
      {"<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML 2.0//EN\">", 1, 0, 0},
      {"<!doctype html system \"about:legacy-compat\">", 0, 0, 1},
      {"<!DOCTYPE html>", 0, 0, 0},
      {"<!DOCTYPE html \"-//W3C//DTD HTML 4.01//EN\">", 4, 1, 0},
  };
  for (const DoctypeCase& c : cases) {
    // A new lexer for each row, since the version, the badDoctype mark and the warning count are
    // all kept in the lexer and would carry over to the next row.
    nntest::LexerOver over(c.text, EncodingUtf8);
    HtmlNode* token = ReadToken(over.lexer(), ModeMixed);
    // Must be an ASSERT: the lines below dereference the token.
    ASSERT_NE(token, nullptr) << c.text;
    EXPECT_EQ(token->type, NodeDoctype) << c.text;
    EXPECT_EQ(over.lexer()->doctypeVersion, c.version) << c.text;
    EXPECT_EQ(over.lexer()->badDoctype, c.badDoctype) << c.text;
    EXPECT_EQ(over.lexer()->warningCount, c.warnings) << c.text;
    ReleaseNodeList(token);
  }
}

TEST(Lexer, ScriptAndStyleContent) {
  struct Case {
    const char* label;
    std::string input;
    std::string tokens;
    std::uint32_t warnings;
  };
  // In a style, "<!--" shrinks to "<" and "-->" to ">", with one warning. In a script, "</b"
  // inside a string becomes "<\/b", also with one warning, whereas "<!b" and "<!-c" stay because
  // neither is a full "<!--". The start tag shows a type attribute even where the input has none,
  // and input that ends inside a script still yields the </script> token.
  const Case cases[] = {
      {"style rules inside a comment", "<style><!--\np { x: 1 }\n--></style>b",
       R"(<style type="text/css"> T"<\x0Ap { x: 1 }\x0A>" </style> T"b")", 1},
      {"markup in a script is text", "<script>if (a<b && c>d) x('<p>');</script>",
       R"(<script type="text/javascript"> T"if (a<b && c>d) x('<p>');" </script>)", 0},
      {"an end tag in a string is escaped", "<script>x='</b>';</script>",
       R"(<script type="text/javascript"> T"x='<\x5C/b>';" </script>)", 1},
      {"not a comment keeps its characters", "<script>a<!b<!-c</script>",
       R"(<script type="text/javascript"> T"a<!b<!-c" </script>)", 0},
      {"cut by the end of input", "<script>abc", R"(<script type="text/javascript"> T"abc" </script>)", 1},
      {"end tag case ignored", "<STYLE type=text/css>x</Style>", R"(<style type="text/css"> T"x" </style>)", 0},
  };
  for (const Case& c : cases) {
    // The fourth argument is true here, while the token table leaves it at its default. Errors are
    // not compared in this test.
    nntest::Tokens got = Tokenise(c.input, ModeMixed, EncodingUtf8, true);
    EXPECT_EQ(got.Joined(), c.tokens) << c.label;
    EXPECT_EQ(got.warnings, c.warnings) << c.label;
  }
}

TEST(Lexer, PushedBackTokenComesAgain) {
  nntest::LexerOver over("<b>x", EncodingUtf8);
  HtmlNode* first = ReadToken(over.lexer(), ModeMixed);
  ASSERT_NE(first, nullptr);
  // Takes no token: what goes back is the token read last, so it has to be called before another
  // read.
  PushBackToken(over.lexer());
  // Compares pointers: the same node comes back, not a copy, so it still needs only one release.
  EXPECT_EQ(ReadToken(over.lexer(), ModeMixed), first);
  HtmlNode* text = ReadToken(over.lexer(), ModeMixed);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->type, NodeText);
  // A token still pushed back when the lexer goes is freed with it.
  PushBackToken(over.lexer());
  // Only the first token is released here. The text token was pushed back and now belongs to the
  // lexer, so releasing it too would free it twice.
  ReleaseNodeList(first);
}

TEST(Lexer, TextBufferFormByEncoding) {
  // One byte per character for raw input, UTF-8 for every other encoding.
  for (auto [encoding, expected] : {std::pair{EncodingRaw, "\xE9"s}, std::pair{EncodingLatin1, "\xC3\xA9"s}}) {
    nntest::LexerOver over("\xE9", encoding);
    HtmlNode* token = ReadToken(over.lexer(), ModeMixed);
    ASSERT_NE(token, nullptr);
    // textStart and textEnd are offsets into the lexer's buffer, with the end exclusive, so the
    // text can be read only while the lexer exists. The input byte E9 gives a length of 1 for raw
    // input and 2 for Latin-1.
    std::string stored(reinterpret_cast<const char*>(over.lexer()->textBuffer) + token->textStart,
                       token->textEnd - token->textStart);
    EXPECT_EQ(stored, expected);
    ReleaseNodeList(token);
  }
}

TEST(Lexer, AttributeListRunsNewestFirst) {
  nntest::LexerOver over("<p a=1 b=2 a=3>", EncodingUtf8);
  HtmlNode* token = ReadToken(over.lexer(), ModeMixed);
  ASSERT_NE(token, nullptr);
  std::string listed;
  // Walks the list as it is linked. The token dump shows the same tag in source order, so code
  // that follows next sees the last attribute first. Both a attributes are there, as the lexer
  // does not merge duplicates.
  for (HtmlAttribute* a = token->attributes; a != nullptr; a = a->next) listed += std::string(a->name) + "=" + a->value + " ";
  EXPECT_EQ(listed, "a=3 b=2 a=1 ");
  ReleaseNodeList(token);
}

TEST(Lexer, NbspReferenceMarksAHardSpace) {
  nntest::LexerOver over("a&nbsp;", EncodingUtf8);
  HtmlNode* token = ReadToken(over.lexer(), ModeMixed);
  ASSERT_NE(token, nullptr);
  // The mark is kept in the input stream, not in the token or the lexer.
  EXPECT_EQ(over.stream()->hardSpace, 1u);
  ReleaseNodeList(token);
  // In preformatted text the hard space is stored although a space came
  // just before it.
  nntest::Tokens pre = Tokenise("a &nbsp;b", ModePreformatted, EncodingUtf8);
  EXPECT_EQ(pre.Joined(), R"(T"a  b")");
}

TEST(Lexer, SmallQueries) {
  // The whole mask is compared, so a class bit too many fails as surely as a missing one.
  EXPECT_EQ(CharClassOf('a'), ClassLetter | ClassNameChar | ClassLower);
  EXPECT_EQ(CharClassOf('Q'), ClassLetter | ClassNameChar | ClassUpper);
  EXPECT_EQ(CharClassOf('7'), ClassDigit | ClassNameChar);
  EXPECT_EQ(CharClassOf('\n'), ClassWhite | ClassNewline);
  EXPECT_EQ(CharClassOf('\t'), ClassWhite);
  // A colon counts as a name character, though neither a letter nor a digit.
  EXPECT_EQ(CharClassOf(':'), ClassNameChar);
  // Values above ASCII and negative values have no class at all, so callers may pass either.
  EXPECT_EQ(CharClassOf(0xE9), 0u);
  EXPECT_EQ(CharClassOf(-1), 0u);
  // The second argument asks for upper case when true and lower case when false; characters that
  // are not ASCII letters come back unchanged.
  EXPECT_EQ(FoldTagCase('a', true), 'A');
  EXPECT_EQ(FoldTagCase('A', false), 'a');
  EXPECT_EQ(FoldTagCase(0xE9, true), 0xE9);
  // With XML input the case of names matters, so folding does nothing. The option must go back to
  // 0 before the lexer below reads its HTML doctype.
  SetParserOption(OptInputXml, 1);
  EXPECT_EQ(FoldTagCase('a', true), 'a');
  SetParserOption(OptInputXml, 0);

  nntest::LexerOver over("<!DOCTYPE html PUBLIC \"-//W3C//Dtd HTML 4.01//EN\">", EncodingUtf8);
  HtmlNode* doctype = ReadToken(over.lexer(), ModeMixed);
  ASSERT_NE(doctype, nullptr);
  EXPECT_EQ(DoctypeKeywordsUpperCase(over.lexer(), doctype), 0);
  // "//Dtd" does not match "-//W3C//DTD ", so no version is named.
  EXPECT_EQ(over.lexer()->doctypeVersion, 0);
  ReleaseNodeList(doctype);
  HtmlLexer* lexer = over.lexer();
  // A mask of version bits set by hand. 0x1C is 4 + 8 + 16, whose lowest bit is 4; 0x1C0 is 64 +
  // 128 + 256, which holds none of the HTML versions looked for, hence 0.
  lexer->versions = 0x1C;
  EXPECT_EQ(LowestHtmlVersion(lexer), 0x4u);
  lexer->versions = 0x1C0;
  EXPECT_EQ(LowestHtmlVersion(lexer), 0u);
}

TEST(Lexer, PendingReinsertionComesBeforeTheNextToken) {
  nntest::LexerOver over("x", EncodingUtf8);
  HtmlLexer* lexer = over.lexer();
  // Two open inline elements, b with an attribute, as the inline stack
  // keeps them.
  lexer->inlineStack = static_cast<InlineStackEntry*>(ParserAlloc(2 * sizeof(InlineStackEntry)));
  // Capacity and count describe the array allocated just above and have to agree with it. Nothing
  // below frees the array; it is left to the lexer.
  lexer->inlineCapacity = 2;
  // Only a source for the attribute list. The stack entry gets a duplicate, so this node stays the
  // test's own and is released at the end.
  HtmlNode* b = CreateTreeNode();
  b->element = ParserStrDup("b");
  AddNodeAttribute(b, "class", "k");
  lexer->inlineStack[0] = {nullptr, KnownTagDef(TagB), ParserStrDup("b"), DuplicateAttributes(b->attributes)};
  lexer->inlineStack[1] = {nullptr, KnownTagDef(TagI), ParserStrDup("i"), nullptr};
  lexer->inlineCount = 2;
  HtmlNode* deferred = MakeImpliedStartTag(lexer, "p");
  // Points at the entry to re-emit first. From there the lexer goes up to the end of the stack,
  // then gives the deferred token, and only then reads input.
  lexer->insertPoint = lexer->inlineStack;
  lexer->deferredInline = deferred;
  std::string seen;
  // Four reads: the two stack entries, the deferred p and the text x.
  for (int i = 0; i < 4; ++i) {
    HtmlNode* token = ReadToken(lexer, ModeMixed);
    ASSERT_NE(token, nullptr);
    // A star marks an implicit token, one the lexer made up and did not read; only x has none.
    seen += nntest::DescribeToken(lexer, token) + (token->implicit ? "* " : " ");
    // This also releases the deferred node, which is handed out as the third token.
    ReleaseNodeList(token);
  }
  EXPECT_EQ(seen, R"(<b class="k">* <i>* <p>* T"x" )");
  ReleaseNodeList(b);
}
