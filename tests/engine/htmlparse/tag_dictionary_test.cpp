// The tag and attribute dictionaries and the checks of start tags.
#include "htmlparse/tag_dictionary.h"

#include "token_dump.h"

#include "htmlparse/attribute_checks.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/lexer.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"

#include <gtest/gtest.h>

#include <string>

// Checks name lookup in the tag and attribute dictionaries, then what the checks do to start tags.
// Most of the later tests read a token from a short text and compare its dump, the warnings raised
// and the version bits left on the lexer; one calls a value checker directly on a node built by
// hand. Options are set on the running thread, so the tests that switch XML input or output on
// also switch it off again.
TEST(TagDictionary, MergedDefinitionsAndLookups) {
  EXPECT_EQ(TagDefinitionCount(), 114);
  // Lookup doesn't fold case, so callers have to pass lower-case names; the same holds for "HREF"
  // below.
  EXPECT_EQ(LookupTag("DIV"), nullptr);
  ASSERT_NE(LookupTag("div"), nullptr);
  const TagDefinition* button = LookupTag("button");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->model, 0x10011u);
  // 0x1C is 0x4, 0x8 and 0x10, the strict, loose and frameset DTDs of HTML 4.01.
  EXPECT_EQ(button->versions, 0x1Cu);
  EXPECT_EQ(button->parser, ContentParser::Inline);
  EXPECT_EQ(button->checker, ElementChecker::None);
  EXPECT_EQ(LookupTag("ilayer")->model, 0x10u);
  EXPECT_EQ(LookupTag("td")->checker, ElementChecker::Cell);
  // Masked because just the image flag matters here; the model may carry other bits.
  EXPECT_EQ(LookupTag("v:imagedata")->model & kModelOfficeImage, kModelOfficeImage);
  // The enum value is also the index into the name array, so a new tag has to go in at the same
  // place in both. The attribute loop below relies on the same rule.
  for (int i = 0; i < kKnownTagCount; ++i) {
    const TagDefinition* d = KnownTagDef(static_cast<KnownTag>(i));
    ASSERT_NE(d, nullptr) << kKnownTagNames[i];
    EXPECT_STREQ(d->name, kKnownTagNames[i]);
  }
  // The generic definition has no name, so code that prints or compares a tag's name must allow
  // for null here.
  EXPECT_EQ(GenericXmlTag()->name, nullptr);
  EXPECT_EQ(GenericXmlTag()->model, kModelBlock);

  const AttrDefinition* href = LookupAttribute("href");
  ASSERT_NE(href, nullptr);
  EXPECT_EQ(href->checker, ValueChecker::Url);
  EXPECT_EQ(LookupAttribute("HREF"), nullptr);
  // 0x20 lies outside the five HTML version bits, which sum to 0x1F.
  EXPECT_EQ(LookupAttribute("xml:lang")->versions, 0x20u);
  for (int i = 0; i < kKnownAttrCount; ++i) {
    const AttrDefinition* d = KnownAttrDef(static_cast<KnownAttr>(i));
    ASSERT_NE(d, nullptr) << kKnownAttrNames[i];
    EXPECT_STREQ(d->name, kKnownAttrNames[i]);
  }
  EXPECT_EQ(IsMarkedAttributeName("checked"), 1);
  EXPECT_EQ(IsMarkedAttributeName("href"), 0);
  EXPECT_EQ(IsUrlAttributeName("lowsrc"), 1);
  EXPECT_EQ(IsUrlAttributeName("bogus"), 0);
}

TEST(TagDictionary, XmlInputGivesTheGenericDefinition) {
  HtmlNode* node = CreateTreeNode();
  node->element = ParserStrDup("Record");
  // The name is not in the dictionary, so the lookup fails until XML input is switched on; then
  // the same node gets the shared generic definition.
  EXPECT_EQ(FindTagForNode(node), 0);
  SetParserOption(OptInputXml, 1);
  EXPECT_EQ(FindTagForNode(node), 1);
  EXPECT_EQ(node->tag, GenericXmlTag());
  SetParserOption(OptInputXml, 0);
  ReleaseNodeList(node);
}

namespace {

// tokens is the expected dump. The numbers are what the lexer holds after one start tag; versions
// has the bits of the HTML versions that still fit.
struct CheckCase {
  const char* label;
  const char* input;
  std::string tokens;
  std::uint32_t warnings;
  std::uint32_t accessFlags;
  std::uint32_t versions;
};

}  // namespace

TEST(AttributeChecks, StartTags) {
  // Versions show what an attribute rules out: the cell width leaves 0x1A, which is 0x2, 0x8 and
  // 0x10, so HTML 2.0 and strict 4.01 are gone. The expected texts are raw strings, so \x5C in the
  // anchor case is four characters, the dump's way of showing a backslash that was kept; in the
  // image case the backslashes became slashes.
  const CheckCase cases[] = {
      {"repeated class on a span", "<span class=a Class=b CLASS=c>",
       R"(<span class="a" class="b" class="c">)", 2, 0, 0x1C},
      // The token reader's pass, the checker's own and the per-attribute
      // tests each report the repeats; the missing summary is one more.
      {"repeated class on a table", "<table class=a Class=b CLASS=c>",
       R"(<table class="a" class="b" class="c">)", 7, 0x4, 0x1C},
      {"img without alt and src", "<img>", R"(<img>)", 2, 0x1, 0x1F},
      {"img with size", "<img src=a alt=b width=1>", R"(<img src="a" alt="b" width="1">)", 0, 0, 0x1E},
      {"server-side image map", "<img src=a alt=b ismap>", R"(<img src="a" alt="b" ismap>)", 1, 0, 0x1F},
      {"area", "<area>", R"(<area>)", 2, 0x2, 0x1F},
      {"script language vbscript", "<script language=vbscript>", R"(<script language="vbscript">)", 0, 0, 0x1E},
      {"script language JScript", "<script language=JScript>",
       R"(<script type="text/javascript" language="JScript">)", 0, 0, 0x1E},
      {"script without language", "<script>", R"(<script type="text/javascript">)", 0, 0, 0x1E},
      {"style sheet link", "<link rel=stylesheet href=a.css>",
       R"(<link type="text/css" rel="stylesheet" href="a.css">)", 1, 0, 0x1F},
      {"style", "<style>", R"(<style type="text/css">)", 1, 0, 0x1E},
      {"proprietary valign", "<img src=a alt=b align=texttop>", R"(<img src="a" alt="b" align="texttop">)", 1, 0, 0},
      {"image alignment", "<img src=a alt=b align=left>", R"(<img src="a" alt="b" align="left">)", 0, 0, 0x1F},
      {"bad div alignment", "<div align=top>", R"(<div align="top">)", 1, 0, 0x1E},
      {"caption left", "<caption align=left>", R"(<caption align="left">)", 0, 0, 0x18},
      {"caption top", "<caption align=TOP>", R"(<caption align="TOP">)", 0, 0, 0x1E},
      {"cell width", "<td width=3>", R"(<td width="3">)", 0, 0, 0x1A},
      {"backslashes in urls", "<img alt=x src=\"a\\b\\c.gif\">", R"(<img alt="x" src="a/b/c.gif">)", 0, 0, 0x1F},
      {"url without value", "<img alt=x src>", R"(<img alt="x" src>)", 1, 0, 0x1F},
      // Anchors only reconcile id and name: their values are not checked.
      {"anchor values unchecked", "<a href=\"a\\b\">", R"(<a href="a\x5Cb">)", 0, 0, 0x1F},
      {"unknown attribute", "<p bogus=1>", R"(<p bogus="1">)", 1, 0, 0x1F},
      {"unknown attribute on a proprietary tag", "<marquee bogus=1>", R"(<marquee bogus="1">)", 0, 0, 0x80},
      {"xml attribute in html", "<p xml:lang=en>", R"(<p xml:lang="en">)", 1, 0, 0x1F},
      {"id and name differ", "<a name=x id=y>", R"(<a name="x" id="y">)", 1, 0, 0x1F},
      {"hr src", "<hr src=x>", R"(<hr src="x">)", 1, 0, 0x1F},
      {"nobr is not approved", "<nobr>", R"(<nobr>)", 1, 0, 0x1C0},
      {"title on a link narrows to standard versions", "<a title=x>", R"(<a title="x">)", 0, 0, 0x1F},
  };
  for (const CheckCase& c : cases) {
    // A new lexer for each case, so warnings, flags and versions don't add up over the table.
    nntest::LexerOver over(c.input, EncodingUtf8);
    HtmlLexer* lexer = over.lexer();
    // Reading the token also runs the attribute checks, which is why no checker is called here.
    HtmlNode* token = ReadToken(lexer, ModeMixed);
    ASSERT_NE(token, nullptr) << c.label;
    EXPECT_EQ(nntest::DescribeToken(lexer, token), c.tokens) << c.label;
    EXPECT_EQ(lexer->warningCount, c.warnings) << c.label;
    EXPECT_EQ(lexer->accessFlags, c.accessFlags) << c.label;
    EXPECT_EQ(lexer->versions, c.versions) << c.label;
    ReleaseNodeList(token);
  }
}

TEST(AttributeChecks, ValueCheckersNarrowVersions) {
  LoadParserTables();
  HtmlLexer* lexer = CreateLexer(nullptr);
  HtmlNode* td = CreateTreeNode();
  td->element = ParserStrDup("td");
  FindTagForNode(td);
  HtmlAttribute* valign = AddNodeAttribute(td, "valign", "texttop");
  // No text is read here, so the one warning and the narrowed versions come from this call alone.
  CheckValignValue(lexer, td, valign);
  // 479 is 0x1DF, so the mask leaves 0x1C0: the HTML bits 0x1 to 0x10 are gone and just the higher
  // ones remain.
  EXPECT_EQ(lexer->versions, 479u & 0x1C0u);
  EXPECT_EQ(lexer->warningCount, 1u);
  ReleaseNodeList(td);
  DestroyLexer(lexer);
}

TEST(AttributeChecks, XmlOutputRepairs) {
  // The option has to be on while the tokens are read, since the repairs happen there: the anchor
  // gets an id from its name, and the bare border gets the value 1. It goes off again before the
  // comparison.
  SetParserOption(OptOutputXml, 1);
  nntest::Tokens got = nntest::Tokenise("<a name=x><table border summary=s>", ModeMixed, EncodingUtf8);
  SetParserOption(OptOutputXml, 0);
  // An added attribute goes to the end of the newest-first list, so it
  // stands first in source order.
  EXPECT_EQ(got.Joined(), R"(<a id="x" name="x"> <table border="1" summary="s">)");
}

TEST(AttributeChecks, JavaScriptType) {
  struct Case {
    const char* input;
    int expected;
  };
  // A script with no attributes counts as JavaScript, but one that has just a src does not. The
  // type written in capitals still matches, in name and in value.
  for (Case c : {Case{"<script>", 1}, Case{"<script language=vbscript>", 0},
                 Case{"<script TYPE=text/JavaScript>", 1}, Case{"<script src=a.js>", 0}}) {
    nntest::LexerOver over(c.input, EncodingUtf8);
    HtmlNode* token = ReadToken(over.lexer(), ModeMixed);
    // The checker adds a type to scripts without one; test the source's own.
    if (HtmlAttribute* added = FindNodeAttribute(token, "type");
        added != nullptr && std::string(c.input).find("type") == std::string::npos &&
        std::string(c.input).find("TYPE") == std::string::npos)
      RemoveNodeAttribute(token, added);
    EXPECT_EQ(HasJavaScriptType(token), c.expected) << c.input;
    ReleaseNodeList(token);
  }
}
