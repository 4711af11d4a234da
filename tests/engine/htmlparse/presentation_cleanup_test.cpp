// The presentation clean-up ("clean"): presentation markup to generated
// classes, the style element in the head, class numbers across documents,
// and large inputs.
#include "support/html_tree_dump.h"

#include "htmlparse/cleanup_passes.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/style_records.h"
#include "htmlparse/tree_ops.h"
#include "htmlparse/tree_printer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Class numbers run on for the whole process: a dump is compared with its
// classes renumbered c1, c2, ... by first appearance.
std::string RenumberClasses(const std::string& text) {
  // Maps each class name found to its new name, so a repeated class keeps its number: "c17 c4 c17"
  // becomes "c1 c2 c1".
  std::map<std::string, std::string> names;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // A c inside a word, as in "abc12", doesn't start a class name. The cast matters because
    // isalnum is undefined for negative values, which bytes past ASCII can have as plain char.
    bool start = text[i] == 'c' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])));
    std::size_t j = i + 1;
    while (start && j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    // At least one digit must follow and the word must end there, so "color" and "c1x" are copied
    // as they are.
    if (start && j > i + 1 && (j == text.size() || !std::isalnum(static_cast<unsigned char>(text[j])))) {
      std::string name = text.substr(i, j - i);
      auto found = names.find(name);
      // The size is read before the new entry goes in, so the first name gets c1.
      if (found == names.end()) found = names.emplace(name, "c" + std::to_string(names.size() + 1)).first;
      out += found->second;
      i = j;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// The head's style element (its text) and the body's children.
struct Cleaned {
  std::string style;
  std::string body;
};

Cleaned Clean(const std::string& input) {
  // Settings belong to the thread, so the defaults are put back before and after the parse;
  // options from an earlier test don't reach this one, and "clean" doesn't reach the next.
  RestoreDefaultParserSettings();
  HtmlParseTarget target{};
  Cleaned out;
  // EXPECT and not ASSERT, here and below, because the fatal form can't be used in a function that
  // returns a value.
  EXPECT_EQ(ParseHTMLFromBuffer(input.c_str(), 0, "clean", &target), 0);
  EXPECT_EQ(CheckTreeIntegrity(target.root), 1);
  HtmlNode* head = FindDocumentHead(target.root);
  // Without a head the loop doesn't run and the style stays empty; with several filled style
  // elements the last one is kept. The text is a range of offsets into the lexer's buffer, so it
  // has to be copied before the target is released.
  for (HtmlNode* c = head != nullptr ? head->firstChild : nullptr; c != nullptr; c = c->next)
    if (c->element != nullptr && std::string(c->element) == "style" && c->firstChild != nullptr)
      out.style = std::string(reinterpret_cast<char*>(target.lexer->textBuffer) + c->firstChild->textStart,
                              c->firstChild->textEnd - c->firstChild->textStart);
  HtmlNode* body = FindBodyElement(target.root);
  for (const HtmlNode* c = body != nullptr ? body->firstChild : nullptr; c != nullptr; c = c->next)
    out.body += nntest::DumpHtmlTree(target.lexer, c);
  // One numbering for both, the style element's first.
  std::string both = RenumberClasses(out.style + '\x01' + out.body);
  // The separator byte occurs in none of the inputs, so its first position is the join. It is not
  // alphanumeric either, so class names on both sides of it are still recognised.
  out.style = both.substr(0, both.find('\x01'));
  out.body = both.substr(both.find('\x01') + 1);
  ReleaseParseTarget(&target);
  RestoreDefaultParserSettings();
  return out;
}

// The expected style and body are written with classes already renumbered, and the label also
// supplies the test's name.
struct CleanCase {
  const char* label;
  std::string input;
  std::string style;
  std::string body;
};

// Test names and failure reports show the case's label, not its bytes.
void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.label; }

// Numbers follow the style text, which is renumbered first. In the align case the rule of the
// second paragraph is listed first, so that paragraph has c1 and the first one c2. Declarations
// come out sorted by property name: the nested divs give border, color, margin, padding, with red
// from the outermost div beating blue and green.
const CleanCase kCases[] = {
    {"three nested styled divs: one div, the outermost winning",
     "<div style=\"color: red; margin: 1px\"><div style=\"color: blue; padding: 2px\">"
     "<div style=\"border: 0; color: green\">x</div></div></div>",
     " div.c1 {border: 0; color: red; margin: 1px; padding: 2px}\n", "<div class=\"c1\"> closed\n  T\"x\"\n"},
    {"align=Center in lower case; an existing text-align wins",
     "<p align=Center>a</p><p align=Center style=\"text-align: left\">b</p>",
     " p.c1 {text-align: left}\n p.c2 {text-align: center}\n",
     "<p class=\"c2\"> closed\n  T\"a\"\n<p class=\"c1\"> closed\n  T\"b\"\n"},
    {"font +2 alone in a td gives 144%, size 3 nothing, size 5 alone in a p an h2",
     "<table><tr><td><font size=+2>a</font></td><td><font size=3>b</font></td></tr></table><p><font size=5>c</font></p>",
     " td.c1 {font-size: 144%}\n",
     "<table> closed\n  <tr> closed\n    <td class=\"c1\"> closed\n      T\"a\"\n    <td> closed\n      T\"b\"\n"
     "<h2> closed\n  T\"c\"\n"},
    {"body colours with no styled element", "<body bgcolor=red text=blue link=green><p>x</p></body>",
     " body {\n  background-color: red;\n  color: blue;\n }\n :link { color: green }\n", "<p> closed\n  T\"x\"\n"},
    {"equal adjacent spans become one", "<span class=a>x</span><span class=a>y</span>", "",
     "<span class=\"a\"> closed\n  T\"xy\"\n"},
    {"font among other children becomes a classed span", "<p>a<font face=Arial size=2 color=red>b</font>c</p>",
     " span.c1 {color: red; font-family: Arial; font-size: 80%}\n",
     "<p> closed\n  T\"a\"\n  <span class=\"c1\"> closed\n    T\"b\"\n  T\"c\"\n"},
    {"center and an indenting list", "<center>x</center><ol><li>y</ol>",
     " div.c1 {text-align: center}\n", "<div class=\"c1\"> closed\n  T\"x\"\n<ol> closed\n  <li>\n    T\"y\"\n"},
    {"b alone in a p, vendor declarations dropped", "<p style=\"-moz-x: 1; color: red; -moz-y: 2\"><b>m</b></p>",
     " p.c1 {color: red; font-weight: bold}\n", "<p class=\"c1\"> closed\n  T\"m\"\n"},
    {"a span takes in the space after it", "<p><span class=k>a</span> <b>b</b></p>", "",
     "<p> closed\n  <span class=\"k\"> closed\n    T\"a \"\n  <b> closed\n    T\"b\"\n"},
    {"a style past ASCII keeps its bytes", "<p style=\"font-family: \xE5\xAE\x8B\xE4\xBD\x93\">x</p>",
     " p.c1 {font-family: \xE5\xAE\x8B\xE4\xBD\x93}\n", "<p class=\"c1\"> closed\n  T\"x\"\n"},
};

class CleanTable : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanTable, StyleAndBody) {
  const CleanCase& c = GetParam();
  Cleaned out = Clean(c.input);
  EXPECT_EQ(out.style, c.style);
  EXPECT_EQ(out.body, c.body);
}

INSTANTIATE_TEST_SUITE_P(Cases, CleanTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CleanCase>& info) {
                           // Test names can't hold spaces or punctuation, so those become
                           // underscores, and the index keeps two similar labels apart. The fourth
                           // case becomes "body_colours_with_no_styled_element_3".
                           std::string name;
                           for (const char* p = info.param.label; *p != '\0'; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name + "_" + std::to_string(info.index);
                         });

int FirstClassNumber(const std::string& input) {
  HtmlParseTarget target{};
  EXPECT_EQ(ParseHTMLFromBuffer(input.c_str(), 0, "clean", &target), 0);
  // The + 1 steps over the leading c, so a first rule named "c12" gives 12. A document without
  // rules gives 0, which the test below tells apart from a real number.
  int number = target.lexer->styleRules != nullptr ? std::stoi(target.lexer->styleRules->className + 1) : 0;
  ReleaseParseTarget(&target);
  RestoreDefaultParserSettings();
  return number;
}

TEST(PresentationCleanup, ClassNumbersContinueIntoTheNextDocument) {
  int first = FirstClassNumber("<center>x</center>");
  int second = FirstClassNumber("<center>x</center>");
  EXPECT_GT(first, 0);
  // Just greater, not exactly one more: the numbers are shared by the whole process, so the test
  // doesn't depend on how many are used up in between.
  EXPECT_GT(second, first);
}

TEST(PresentationCleanup, BodyColoursWithoutAHead) {
  // The body still loses its colours; no head, so no style element.
  RestoreDefaultParserSettings();
  HtmlParseTarget target{};
  ASSERT_EQ(ParseXMLFromBuffer("<x/>", 0, "", &target), 0);
  ReleaseParseTarget(&target);
  // Keeps the options of the XML parse from reaching the HTML parse that follows.
  RestoreDefaultParserSettings();
  Cleaned out = Clean("<frameset><frame src=a></frameset>");
  EXPECT_EQ(out.style, "");
}

TEST(PresentationCleanup, LargeInputs) {
  // 10 000 distinct styles, a 5000-byte face and many declarations.
  std::string input;
  // Every margin differs, so each paragraph needs a rule of its own and none can be shared.
  for (int i = 0; i < 10000; ++i) input += "<p style=\"margin: " + std::to_string(i) + "px\">x</p>";
  input += "<p>a<font face=\"" + std::string(5000, 'f') + "\">b</font>c</p>";
  std::string declarations;
  for (int i = 0; i < 100000; ++i) declarations += "p" + std::to_string(i) + ": 1; ";
  // The inner div is the sole child, so its one declaration has to be merged into the 100000 of
  // the outer div.
  input += "<div style=\"" + declarations + "\"><div style=\"q: 2\">d</div></div>";
  Cleaned out = Clean(input);
  EXPECT_NE(out.style.find("font-family: " + std::string(5000, 'f')), std::string::npos);
  std::size_t rules = 0;
  // Counts rules for p elements. The font turns into a span rule and the divs into a div rule, so
  // neither adds to the 10000.
  for (std::size_t at = out.style.find(" p.c"); at != std::string::npos; at = out.style.find(" p.c", at + 1)) ++rules;
  EXPECT_EQ(rules, 10000u);
  EXPECT_NE(out.style.find("{margin: 9999px}"), std::string::npos);
  // In name order p99999 is the last of the p names, so the merged q must come straight after it.
  EXPECT_NE(out.style.find("p99999: 1; q: 2"), std::string::npos);
}

// Documents through the buffer entry and the printer: each thread keeps its
// own settings and pending line, so two threads together get the bytes each
// gets alone (class numbers, shared by the process, renumbered).
std::vector<std::string> ParseAndPrintMany(const char* options) {
  std::vector<std::string> out;
  RestoreDefaultParserSettings();
  // The documents differ in colour, font size from +0 to +4, and a tail of 0 to 120 letters, which
  // falls on both sides of the default wrap of 68.
  for (int i = 0; i < 200; ++i) {
    std::string input = "<html><body bgcolor=" + std::to_string(i) + "><center>c" + std::to_string(i) +
                        "</center><p align=right><font size=+" + std::to_string(i % 5) + ">t " + std::to_string(i) +
                        " \xC3\xA9</font></p><table><tbody><tr><td rowspan=3>x<br></td></tr></tbody></table>"
                        "<div><p>a<br>b</p></div><pre>  keep\n  this</pre>tail " +
                        std::string(static_cast<std::size_t>(i % 7) * 20, 'w') + "</body></html>";
    HtmlParseTarget target{};
    EXPECT_EQ(ParseHTMLFromBuffer(input.c_str(), 0, options, &target), 0);
    std::vector<unsigned char> buffer(1 << 16);
    ParserOutputSink sink{};
    sink.encoding = EncodingUtf8;
    InitMemoryOutput(&sink, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    PrintTreeAsXml(&sink, 0, 0, target.lexer, target.root);
    // The printer may still hold the last line; without this flush it would be missing from the
    // buffer and from sink.count.
    FlushLineIfPending(&sink, 0);
    out.push_back(RenumberClasses(std::string(reinterpret_cast<char*>(buffer.data()), sink.count)));
    ReleaseParseTarget(&target);
  }
  RestoreDefaultParserSettings();
  return out;
}

TEST(ParseAndPrintThreads, EachThreadGetsWhatItGetsAlone) {
  std::vector<std::string> xhtmlAlone, cleanAlone, xhtml, clean;
  // Joined at once, so nothing else parses meanwhile. A new thread also gives the same starting
  // settings as the paired runs below.
  std::thread([&] { xhtmlAlone = ParseAndPrintMany("asxhtml"); }).join();
  std::thread([&] { cleanAlone = ParseAndPrintMany("clean"); }).join();
  std::thread a([&] { xhtml = ParseAndPrintMany("asxhtml"); });
  std::thread b([&] { clean = ParseAndPrintMany("clean"); });
  // Each thread fills a vector of its own, which may be read only after its join.
  a.join();
  b.join();
  EXPECT_EQ(xhtml, xhtmlAlone);
  EXPECT_EQ(clean, cleanAlone);
  // Equal results would prove little if no classes had been made, so this checks that the clean-up
  // really ran.
  EXPECT_NE(clean.front().find("class=\"c1\""), std::string::npos) << clean.front();
}

}  // namespace
