// The parser by content model: one table of inputs with the tree each one
// gives and the reports it raises, then the limits (nesting depth, the
// inline stack's size), allocation failure and the link check.
#include "parse_fixture.h"

#include "htmlparse/attribute_checks.h"
#include "htmlparse/inline_stack.h"
#include "htmlparse/tag_dictionary.h"
#include "htmlparse/parser_alloc.h"

#include <gtest/gtest.h>

#include "nnotes/log.h"

#include <pthread.h>

#include <cctype>

#include <string>
#include <vector>

using nntest::ParseText;

namespace {

// One row: an input, the dump expected for it and the report codes in the order they are raised.
// The codes are compared as whole vectors, so a missing, extra or swapped one fails the row.
struct TreeCase {
  const char* label;
  std::string input;
  std::string body;  // the body's children; for rows with `whole`, the whole tree
  std::vector<int> reports;
  bool whole = false;
};

// Test names and failure reports show the case's label, not its bytes.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.label; }

// Rows whose label starts with "xml:" leave body and reports empty, as their results stand in
// kXmlDumps and kXmlReports. Two rows traced: in x<span> a </span>y the span's edge spaces move
// outwards, giving "x " before it, "a" inside and " y" after it, whereas a monospace span keeps
// them. In <p><b>a<p>b the b is still open when the second p starts, so the parser puts an
// implicit b into that p around its text.
const TreeCase kCases[] = {
    // Document level.
    {"empty", "", "root\n", {}, true},
    {"misc only", "<!--c-->", "root\n  C\"c--\"\n", {}, true},
    {"title only", "<title>t</title>",
     "root\n  <html> implicit\n    <head> implicit\n      <title> closed\n        T\"t\"\n", {}, true},
    {"text only", "hello",
     "root\n  <html> implicit\n    <head> implicit\n      <title> implicit\n    <body> implicit\n      T\"hello\"\n",
     {12}, true},
    {"second doctype dropped, doctype in body moved before html", "<!DOCTYPE html><!DOCTYPE x>a<!DOCTYPE y><p>b",
     "root\n  D\"html\"\n  D\"y\"\n  <html> implicit\n    <head> implicit\n      <title> implicit\n"
     "    <body> implicit\n      T\"a\"\n      <p>\n        T\"b\"\n",
     {3, 12, 29}, true},
    {"frame in body dropped, reading goes on", "a<frame>b", "T\"a\"\nT\"b\"\n", {12, 6}},
    {"text after the body end tag", "<body>a</body> <!--c-->c d", "T\"a\"\nC\"c--\"\nT\"c d\"\n", {12, 22}},
    {"body attributes move to an implied body", "<p>a<body bgcolor=x>", "<p>\n  T\"a\"\n", {12, 6}},
    // Spaces at element edges.
    {"monospace span keeps its spaces", "x<span style=\"font-family: monospace\"> a </span>y",
     "T\"x\"\n<span style=\"font-family: monospace\"> closed\n  T\" a \"\nT\"y\"\n", {12}},
    {"plain span after text: one space before it", "x<span> a </span>y",
     "T\"x \"\n<span> closed\n  T\"a\"\nT\" y\"\n", {12}},
    {"space before br in div", "<div>a <br>b</div>", "<div> closed\n  T\"a \"\n  <br>\n  T\"b\"\n", {12}},
    {"space before br in inline", "<b>a <br></b>", "<b> closed\n  T\"a \"\n  <br>\n", {12}},
    {"space before br in pre", "<pre>a <br></pre>", "<pre> closed\n  T\"a \"\n  <br>\n", {12}},
    // Empty elements.
    {"empty p removed, with id two br", "<div><p></p><p id=x></p></div>",
     "<div> closed\n  <br id=\"x\"> implicit closed\n  <br> implicit\n", {12, 18, 15}},
    {"empty span alone in div kept", "<div><span></span></div>", "<div> closed\n  <span> closed\n", {12}},
    {"empty span next to text removed", "<div>x<span></span></div>", "<div> closed\n  T\"x\"\n", {12, 18}},
    {"stray p end tag in div", "<div>a</p>b</div>",
     "<div> closed\n  T\"a\"\n  <br> implicit\n  <br> implicit\n  T\"b\"\n", {12, 15, 10}},
    {"stray p end tag in span", "<span>a</p>b</span>",
     "<span> closed\n  T\"a\"\n  <br> implicit\n  <br> implicit\n  T\"b\"\n", {12, 15, 10}},
    // Inline elements.
    {"b left open re-opened in the next p", "<p><b>a<p>b",
     "<p>\n  <b>\n    T\"a\"\n<p>\n  <b> implicit\n    T\"b\"\n", {12, 2, 10, 1}},
    {"second b in b with text closes the first", "<b>a<b>c", "<b> closed\n  T\"a\"\nT\"c\"\n", {12, 19}},
    {"misnested inline elements", "<b><i>x</b>y</i>",
     "<b>\n  <i>\n    T\"x\"\n  T\"y\"\n", {12, 5, 5}},
    {"a without attributes removed, text kept", "<a>x</a>", "T\"x\"\n", {12, 3, 3}},
    {"headings: h2 follows h1", "<h1>a<h2>b", "<h1>\n  T\"a\"\n<h2>\n  T\"b\"\n", {12, 2, 1}},
    {"div after h1 text continues the heading inside", "<h1>a<div>b</h1>",
     "<h1>\n  T\"a\"\n<div>\n  <h1> closed\n    T\"b\"\n", {12, 6}},
    // Blocks, pre.
    {"li in div", "<div><li>a</div>",
     "<div> closed\n  <ul class=\"noindent\"> implicit\n    <li>\n      T\"a\"\n", {12, 2, 10, 2}},
    {"pre split around a div", "<pre>a<div>b</div></pre>", "<pre>\n  T\"a\"\n<div> closed\n  T\"b\"\n",
     {12, 2, 18}},
    {"xmp comes out as pre", "<xmp>a</xmp>", "<pre> implicit closed\n  T\"a\"\n", {12, 15}},
    {"p in pre becomes br with its attributes", "<pre>a <p class=c>b</pre>",
     "<pre> closed\n  T\"a\"\n  <br class=\"c\"> implicit\n  T\"b\"\n", {12, 9, 15}},
    {"first line feed of pre dropped", "<pre>\na\nb</pre>", "<pre> closed\n  T\"a\\x0Ab\"\n", {12}},
    // Lists.
    {"text in ul", "<ul>a</ul>", "<ul> closed\n  <li style=\"list-style: none\"> implicit\n    T\"a\"\n", {12, 7}},
    {"ul after li with text goes inside it", "<ul><li>a<ul><li>b</ul></ul>",
     "<ul> closed\n  <li>\n    T\"a\"\n    <ul> closed\n      <li>\n        T\"b\"\n", {12}},
    {"ul after an empty li gets a new implied li", "<ul><li></li><ul><li>b</ul></ul>",
     "<ul> closed\n  <li style=\"list-style: none\"> implicit\n    <ul> closed\n      <li>\n        T\"b\"\n",
     {12, 18, 7}},
    {"a form field ends a list instead of an endless run of items", "<ul><li>a</li><option>x</ul>y",
     "<ul>\n  <li> closed\n    T\"a\"\nT\"x\"\nT\"y\"\n", {12, 6, 6, 3}},
    {"dir closed comes out as ul", "<dir><li>a</dir>", "<ul> implicit closed\n  <li>\n    T\"a\"\n", {12, 15}},
    {"dir ended by a block stays dir", "<pre>a<dir><li>b<p>c",
     "<pre>\n  T\"a\"\n<dir>\n  <li>\n    T\"b\"\n<pre> implicit\n  <br> implicit\n  T\"c\"\n",
     {12, 2, 2, 9, 15, 1}},
    // A body tag splits a pre in an item; the item's end tag inside that
    // body belongs to the item (an implied list there gave it back for ever).
    {"li end tag in a body inside an item ends that body", "<ul><li><pre>x<body>y</li>z",
     "<ul>\n  <li> closed\n    <pre>\n      T\"x\"\n    <body>\n      T\"y\"\n"
     "  <li style=\"list-style: none\"> implicit\n    T\"z\"\n",
     {12, 2, 6, 2, 2, 18, 7, 1}},
    {"dd end tag in a body inside an item ends that body", "<dl><dd><pre>x<body>y</dd>z",
     "<dl>\n  <dd> closed\n    <pre>\n      T\"x\"\n    <body>\n      T\"y\"\n  <dt> implicit\n    T\"z\"\n",
     {12, 2, 6, 2, 2, 18, 7, 1}},
    {"dl with text; center splits the list", "<dl>a<center>c</center><dd>d</dl>",
     "<dl>\n  <dt> implicit\n    T\"a\"\n<center> closed\n  T\"c\"\n<dl> implicit closed\n  <dd>\n    T\"d\"\n",
     {12, 7}},
    // Tables.
    {"td directly in table", "<table><td>a</table>",
     "<table> closed\n  <tr> implicit\n    <td>\n      T\"a\"\n", {12, 7}},
    {"text and b in table move before it", "<table>a<b>b</b><tr><td>c</table>",
     "T\"a\"\n<b> closed\n  T\"b\"\n<table> closed\n  <tr>\n    <td>\n      T\"c\"\n", {12, 6, 6}},
    {"text and b in tbody move before the table", "<table><tbody>a<b>b</b><tr><td>c</table>",
     "T\"a\"\n<b> closed\n  T\"b\"\n<table> closed\n  <tbody>\n    <tr>\n      <td>\n        T\"c\"\n", {12, 6, 6}},
    {"text and b in tr move before the table", "<table><tr>a<b>b</b><td>c</table>",
     "T\"a\"\n<b> closed\n  T\"b\"\n<table> closed\n  <tr>\n    <td>\n      T\"c\"\n", {12, 6, 6}},
    // The moved b stays open: the tr end tag ends it, the row gets its
    // implied cell, and the next cell re-opens the b.
    {"tr end tag ends moved content", "<table><tr><b>x</tr><td>y</table>",
     "<b>\n  T\"x\"\n<table> closed\n  <tr> closed\n    <td> implicit\n  <tr> implicit\n    <td>\n"
     "      <b> implicit\n        T\"y\"\n",
     {12, 6, 7, 7, 10}},
    {"cell keeps its one no-break space", "<table><tr><td>&#160;</table>",
     "<table> closed\n  <tr>\n    <td>\n      T\"\\xC2\\xA0\"\n", {12}},
    {"cell text loses a trailing no-break space", "<table><tr><td>a&#160;</table>",
     "<table> closed\n  <tr>\n    <td>\n      T\"a\"\n", {12}},
    {"stray b end tag ends the table", "<table><tr><td>a</td></tr></b><tr><td>b</table>",
     "<table>\n  <tr> closed\n    <td> closed\n      T\"a\"\n<table> implicit closed\n  <tr>\n    <td>\n      T\"b\"\n",
     {12, 6, 3, 6, 10}},
    {"rows without cells", "<table><tr></tr><tr></table>", "<table> closed\n  <tr> closed\n    <td> implicit\n",
     {12, 7, 18}},
    {"tbody in tbody ends the first", "<table><tbody><tr><td>a<tbody><tr><td>b</table>",
     "<table> closed\n  <tbody>\n    <tr>\n      <td>\n        T\"a\"\n  <tbody>\n    <tr>\n      <td>\n        T\"b\"\n",
     {12}},
    {"thead end tag in tbody consumed", "<table><tbody><tr><td>a</thead><tr><td>b</table>",
     "<table> closed\n  <tbody>\n    <tr>\n      <td>\n        T\"a\"\n    <tr>\n      <td>\n        T\"b\"\n", {12, 3}},
    {"form in tr gets an implied td", "<table><tr><form>x</form></table>",
     "<table> closed\n  <tr>\n    <td> implicit\n      <form> closed\n        T\"x\"\n", {12, 7}},
    {"form in table moves before it", "<table><form>x</form><tr><td>a</table>",
     "<form> closed\n  T\"x\"\n<table> closed\n  <tr>\n    <td>\n      T\"a\"\n", {12, 6}},
    {"b open in cell 1 not re-opened in cell 2", "<table><tr><td><b>a<td>b</table>",
     "<table> closed\n  <tr>\n    <td>\n      <b>\n        T\"a\"\n    <td>\n      T\"b\"\n", {12, 2}},
    // Form fields.
    {"optgroup in optgroup kept", "<select><optgroup><optgroup><option>a</select>",
     "<select>\n  <optgroup>\n    <optgroup>\n      <option>\n        T\"a\"\n", {12, 14, 3, 1}},
    {"textarea: font dropped, b ends it", "<textarea>a<font>b</font><b>c</b>",
     "<textarea>\n  T\"a\"\n  T\"b\"\n<b> closed\n  T\"c\"\n", {12, 3, 3, 2}},
    {"text directly in select dropped", "<select>x<option>a</select>",
     "<select> closed\n  <option>\n    T\"a\"\n", {12, 3}},
    // XML mode (whole tree).
    {"xml: trailing space dropped", "<a><b>x </b></a>", "", {}, true},
    {"xml: xml:space=preserve kept", "<a xml:space=\"preserve\"> x </a>", "", {}, true},
    {"xml: stray end tag", "<a>x</c></a>", "", {}, true},
    {"xml: xsl:text stays empty", "<a><xsl:text>t</xsl:text></a>", "", {}, true},
};

// Whole trees expected for the "xml:" rows, matched by position: the first entry belongs to the
// first such row of kCases, and so on. A row added there needs an entry at the same place here and
// in kXmlReports, or rows are compared with the wrong entry or read past the end.
const std::string kXmlDumps[] = {
    "root\n  <a> closed\n    <b> closed\n      T\"x\"\n",
    "root\n  <a xml:space=\"preserve\"> closed\n    T\" x \"\n",
    "root\n  <a> closed\n    T\"x\"\n",
    "root\n  <a> closed\n    <xsl:text>\n    T\"t\"\n",
};
// Runs parallel to kXmlDumps: the first two rows raise no report, the stray end tag and the
// xsl:text row one each.
const std::vector<int> kXmlReports[] = {{}, {}, {8}, {8}};

class ContentParserTable : public ::testing::TestWithParam<TreeCase> {};

// Parses one row and compares tree and reports. The label decides the mode: "xml:" rows are parsed
// as XML and checked against the side tables, the others against the row's own fields.
TEST_P(ContentParserTable, TreeAndReports) {
  const TreeCase& c = GetParam();
  std::string label = c.label;
  // rfind with position 0 can match only at the very start, so this is a starts-with test; "xml:"
  // further along in a label doesn't count.
  bool xml = label.rfind("xml:", 0) == 0;
  nntest::ParsedTree tree = ParseText(c.input, xml);
  EXPECT_TRUE(tree.intact);
  if (xml) {
    // Counts the "xml:" rows ahead of this one to find its place in the side tables. For "xml:
    // stray end tag" two come first, so index is 2. Rows are told apart by label, so the labels of
    // "xml:" rows must differ.
    int index = 0;
    for (const TreeCase& k : kCases) {
      if (std::string(k.label).rfind("xml:", 0) != 0) continue;
      if (label == k.label) break;
      ++index;
    }
    EXPECT_EQ(tree.dump, kXmlDumps[index]);
    EXPECT_EQ(tree.reports, kXmlReports[index]);
    return;
  }
  // Rows with whole set also check the root and the html, head and title the parser implies; the
  // others compare only what is inside the body.
  EXPECT_EQ(c.whole ? tree.dump : tree.body, c.body);
  EXPECT_EQ(tree.reports, c.reports);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentParserTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TreeCase>& info) {
                           std::string name;
                           // Turns the label into a valid test name, with the row's index making
                           // it unique: "title only" becomes title_only_2.
                           for (const char* p = info.param.label; *p != '\0'; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name + "_" + std::to_string(info.index);
                         });

}  // namespace

namespace {

// The deepest element below the root and the bytes of all text nodes.
void Measure(const HtmlNode* node, int depth, int* deepest, std::size_t* textBytes) {
  // Iterative, as trees under test may be deep.
  const HtmlNode* n = node;
  int d = depth;
  for (;;) {
    // A text node adds the distance between its two offsets, which is a byte count, not a
    // character count. Only start tags raise the deepest level, so text below the last element
    // doesn't count as one more.
    if (n->type == NodeText) *textBytes += n->textEnd - n->textStart;
    else if (n->type == NodeStartTag && d > *deepest) *deepest = d;
    // Children come before siblings. d changes together with n, so it stays the depth of n without
    // a stack of its own.
    if (n->firstChild != nullptr) {
      n = n->firstChild;
      ++d;
      continue;
    }
    // Climbs out of finished subtrees until a node has a next sibling. The comparison with the
    // start node comes first, so its own siblings are left alone and a start node without children
    // ends the walk at once. The climb follows parent links, so these have to be right.
    while (n != node && n->next == nullptr) {
      n = n->parent;
      --d;
    }
    if (n == node) return;
    n = n->next;
  }
}

struct DeepCase {
  const char* label;
  // Repeated kLevels times to make the input. Each of these strings holds exactly one x, so the
  // text to be found in the tree is kLevels bytes; a new case must keep to that.
  std::string open;
  bool xml;
};

}  // namespace

// Hostile nesting: every element stays within 256 levels, every "x" of the
// text is kept, and the parse fits a small stack.
TEST(ContentParserLimits, DeepNestingStaysBoundedAndKeepsText) {
  const DeepCase cases[] = {
      {"div", "<div>x", false},          {"b", "<b>x", false},   {"table cells", "<table><tr><td>x", false},
      {"ul", "<ul><li>x", false},        {"xml", "<e>x", true},  {"stray end tags", "</div>x", false},
  };
  // Has to match the parser's log message word for word: the test counts its occurrences, so a
  // reworded message would give a count of 0.
  const std::string line = "HTML nested deeper than 256 elements; deeper tags dropped";
  constexpr int kLevels = 100000;
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string input;
    input.reserve(c.open.size() * kLevels);
    for (int i = 0; i < kLevels; ++i) input += c.open;
    nntest::LexerOver over(input, EncodingUtf8);
    HtmlNode* root = nullptr;
    // A small stack, as the router's threads have.
    std::size_t stackSize = 1u << 20;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer makes stack frames larger, so the same parse gets 4 MiB here instead of 1
    // MiB.
    stackSize = 4u << 20;
#endif
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize);
    // Takes the arguments in and the result out through the thread's single void pointer. It lives
    // on this loop round's stack, so the thread must be joined before the round ends.
    struct Job {
      HtmlLexer* lexer;
      bool xml;
      HtmlNode* root;
    } job{over.lexer(), c.xml, nullptr};
    pthread_t thread;
    // Capture is on before the thread starts, so a message logged early in the parse is not
    // missed.
    nn::StartLogCapture();
    // Stops the test if no thread was made, since the join below needs a valid handle. The lambda
    // captures nothing, which lets it convert to the plain function pointer that pthread_create
    // takes.
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                    auto* j = static_cast<Job*>(arg);
                    // Allocation failures are counted per thread: the lexer,
                    // made on the test's thread, starts from this one's count.
                    j->lexer->failuresAtStart = ParserAllocationFailures();
                    j->root = j->xml ? ParseXmlDocumentTree(j->lexer) : ParseDocumentTree(j->lexer);
                    return nullptr;
                  },
                  &job),
              0);
    // Only after the join is job.root certain to be written and the log complete, so both are read
    // below this line.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    std::string log = nn::CapturedLog();
    nn::StopLogCapture();
    std::size_t lines = 0;
    // Counts the hits by searching again from one past the last one, until nothing more is found.
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    // A b in a b with text closes the first, so b's never nest deep.
    bool deep = std::string(c.label) != "stray end tags" && std::string(c.label) != "b";
    // The message comes once per document, however many tags lie past the limit: 100 000 nested
    // divs still log one line. Stray end tags open no element, so that row expects none.
    EXPECT_EQ(lines, deep ? 1u : 0u) << log;
    root = job.root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(CheckTreeIntegrity(root), 1);
    int deepest = 0;
    std::size_t textBytes = 0;
    Measure(root, 0, &deepest, &textBytes);
    EXPECT_LE(deepest, kMaxElementDepth);
    // Dropping a tag must not drop its text: 100 000 copies of a single x give 100 000 bytes. An
    // equal count also rules out text that was added twice.
    EXPECT_EQ(textBytes, static_cast<std::size_t>(kLevels));
    ReleaseNodeList(root);
  }
}

// Unclosed fonts before many paragraphs: the stack keeps at most its cap,
// so each paragraph re-opens a bounded number of fonts.
TEST(ContentParserLimits, InlineStackStopsAtItsCap) {
  std::string input;
  // None of these fonts is closed, so they are still open when the paragraphs begin. Without a
  // cap, 20 paragraphs could add 20 x 1000 = 20 000 re-opened fonts to the tree.
  for (int i = 0; i < 1000; ++i) input += "<font color=red>";
  for (int i = 0; i < 20; ++i) input += "<p>x";
  nntest::LexerOver over(input, EncodingUtf8);
  HtmlNode* root = ParseDocumentTree(over.lexer());
  // Looks at the stack as the parse leaves it, which is why the lexer has to outlive the parse
  // here.
  EXPECT_LE(over.lexer()->inlineCount, kMaxInlineEntries);
  EXPECT_EQ(CheckTreeIntegrity(root), 1);
  ReleaseNodeList(root);
}

// Every allocation failing in turn, over every input of the table: the
// parse stops, says so, and whatever was built is freed by the caller (the
// sanitizer build checks for leaks).
TEST(ContentParserLimits, AllocationFailureAtEveryStep) {
  struct Input {
    std::string label;
    std::string text;
    bool xml;
  };
  // Starts with one document that mixes tables, lists, pre, dl, select and an open b, so that
  // failures also strike while content is being moved or split. The rows of kCases follow.
  std::vector<Input> inputs = {
      {"everything at once",
       "<title>t</title><p><b>a<table>x<tr><td>c<td><ul>y<li>z</ul></table><pre>p<div>q</div></pre>"
       "<dl>d<center>e</center></dl><select>s<option>o</select></b>",
       false}};
  for (const TreeCase& c : kCases)
    inputs.push_back({c.label, c.input, std::string(c.label).rfind("xml:", 0) == 0});
  for (const Input& c : inputs) {
    SCOPED_TRACE(c.label);
    bool xml = c.xml;
    bool completed = false;
    // Each round lets the failure come one allocation later and ends the loop at the first parse
    // that completes. By then k is past the parse's last allocation, so the failure points before
    // it have all been tried. 2000 only bounds the loop.
    for (std::uint32_t k = 0; k < 2000 && !completed; ++k) {
      // A new lexer for each round, as outOfMemory is kept in the lexer and would carry over. It
      // is made before the failure is armed, so its own set-up is not what fails.
      nntest::LexerOver over(c.text, EncodingUtf8);
      FailNextParserAllocations(1, k);
      HtmlNode* root = xml ? ParseXmlDocumentTree(over.lexer()) : ParseDocumentTree(over.lexer());
      bool failed = over.lexer()->outOfMemory != 0;
      // In the completing round the armed failure was not reached. It is cleared here so that it
      // can't strike the next input's lexer.
      FailNextParserAllocations(0);
      SetParserOption(OptInputXml, 0);  // an XML parse leaves it on for later parses
      // A failed parse may give no tree or a partial one. A partial tree must still have sound
      // links, because the release below walks it; the release is called for null too.
      if (root != nullptr) {
        EXPECT_EQ(CheckTreeIntegrity(root), 1);
      }
      ReleaseNodeList(root);
      // Both conditions are needed: a parse that ran out of memory can still return a partial
      // tree, and a null root is no finished parse.
      completed = !failed && root != nullptr;
    }
    // Reached without success if the parse needs 2000 allocations or more, or if it reports
    // failure even when nothing was made to fail.
    EXPECT_TRUE(completed) << "the parse never completed";
  }
}

// Breaks one link at a time and puts it back, to show that CheckTreeIntegrity, which the other
// tests rely on, does notice damage.
TEST(TreeIntegrity, BrokenLinksAreFound) {
  nntest::LexerOver over("<div><p>a</p><p>b</p></div>", EncodingUtf8);
  HtmlNode* root = ParseDocumentTree(over.lexer());
  ASSERT_EQ(CheckTreeIntegrity(root), 1);
  // The html element's last child is the body, after the implied head, and the body's first child
  // is the div. The name check below guards this path.
  HtmlNode* div = FindHtmlElement(root)->lastChild->firstChild;
  ASSERT_STREQ(div->element, "div");
  HtmlNode* last = div->lastChild;
  // The first p still has a next sibling, so it can't be the last child.
  div->lastChild = div->firstChild;  // misses its last child
  EXPECT_EQ(CheckTreeIntegrity(root), 0);
  div->lastChild = last;
  // Only the way back is cut; the forward links still reach both paragraphs, so a check that just
  // followed next would miss it.
  last->prev = nullptr;  // a one-way sibling link
  EXPECT_EQ(CheckTreeIntegrity(root), 0);
  last->prev = div->firstChild;
  // Shows that both repairs worked, so the release below gets the tree as it was parsed.
  EXPECT_EQ(CheckTreeIntegrity(root), 1);
  ReleaseNodeList(root);
}

// Takes one div through insert, detach, append and remove, checking the links on the way. Each
// step builds on the child order left by the step before.
TEST(TreeOperations, InsertDetachRemove) {
  nntest::LexerOver over("<div><p>a</p></div>", EncodingUtf8);
  HtmlLexer* lexer = over.lexer();
  HtmlNode* root = ParseDocumentTree(lexer);
  HtmlNode* div = FindHtmlElement(root)->lastChild->firstChild;
  HtmlNode* p = div->firstChild;
  // The new nodes belong to no tree yet; once inserted, they are freed along with it.
  HtmlNode* before = MakeImpliedStartTag(lexer, "hr");
  HtmlNode* after = MakeImpliedStartTag(lexer, "br");
  // The children become hr, p, br. As p was the only child, the two inserts also have to move the
  // div's firstChild and lastChild.
  InsertNodeBefore(p, before);
  InsertNodeAfter(p, after);
  EXPECT_EQ(div->firstChild, before);
  EXPECT_EQ(div->lastChild, after);
  EXPECT_EQ(CheckTreeIntegrity(root), 1);
  // Closes the gap between hr and br and clears p's parent, but doesn't free p: it is outside the
  // tree until the append below puts it back, giving hr, br, p.
  DetachNode(p);
  EXPECT_EQ(p->parent, nullptr);
  EXPECT_EQ(before->next, after);
  AppendChildNode(div, p);
  EXPECT_EQ(div->lastChild, p);
  // Returns the next sibling, here p, so a caller can go on through a list while removing from it.
  // Null gives null.
  EXPECT_EQ(RemoveAndFreeNode(after), p);
  EXPECT_EQ(RemoveAndFreeNode(nullptr), nullptr);
  EXPECT_EQ(CheckTreeIntegrity(root), 1);
  // The div has no class attribute yet, so the first call creates it; the second adds its name
  // after a space.
  AddClassName(div, "noindent");
  AddClassName(div, "x");
  EXPECT_STREQ(FindNodeAttribute(div, "class")->value, "noindent x");
  // The search goes upwards only: the div is above p and is found, while p is below the div and is
  // not.
  EXPECT_EQ(HasAncestorTag(p, KnownTagDef(TagDiv)), 1);
  EXPECT_EQ(HasAncestorTag(div, KnownTagDef(TagP)), 0);
  // Frees the added hr and the re-appended p with the rest; br was already freed by
  // RemoveAndFreeNode and must no longer be linked.
  ReleaseNodeList(root);
}
