// The tree printer: exact text for parsed documents (layout, references by
// encoding, wrapping, XML output), the pending line across prints, a sink
// that overflows, and allocation failure while printing.
#include "engine/session/session_fixture.h"

#include "htmlparse/cleanup_passes.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_printer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Parses `input` through the buffer entry (or the file entry, which derives
// XML output from "asxhtml") and prints the body's children into memory.
std::string PrintBody(const std::string& input, const char* options, std::uint32_t encoding, bool fileEntry,
                      const std::string& dir, int mode = 0) {
  HtmlParseTarget target{};
  std::uint16_t status;
  if (fileEntry) {
    std::string path = dir + "/print.html";
    std::ofstream(path, std::ios::binary) << input;
    status = ParseHTMLFromFile(path.c_str(), options, &target);
  } else {
    status = ParseHTMLFromBuffer(input.c_str(), 0, options, &target);
  }
  EXPECT_EQ(status, 0);
  std::vector<unsigned char> buffer(1 << 16);
  ParserOutputSink sink{};
  sink.encoding = encoding;
  InitMemoryOutput(&sink, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  HtmlNode* body = FindBodyElement(target.root);
  for (HtmlNode* c = body != nullptr ? body->firstChild : nullptr; c != nullptr; c = c->next)
    PrintTreeAsXml(&sink, mode, 0, target.lexer, c);
  FlushLineIfPending(&sink, 0);
  ReleaseParseTarget(&target);
  EXPECT_EQ(sink.overflow, 0u);
  return std::string(reinterpret_cast<char*>(buffer.data()), sink.count);
}

struct PrintCase {
  const char* label;
  std::string input;
  const char* options;
  std::uint32_t encoding;
  bool fileEntry;
  std::string output;
  int mode = 0;  // print mode
};

// Test names and failure reports show the case's label, not its bytes.
void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.label; }

const std::string kLongWords =
    "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma";

const PrintCase kCases[] = {
    {"text, p and img", "a<p>b</p><img src=x alt=y>", "", EncodingUtf8, false,
     "a\n<p>b</p>\n\n<img src=\"x\" alt=\"y\">\n"},
    {"div with two p indents them", "<div id=d><p>a</p><p>b</p></div>", "", EncodingUtf8, false,
     "<div id=\"d\">\n  <p>a</p>\n\n  <p>b</p>\n</div>\n"},
    {"pre in a div starts in column 0", "<div id=d><pre>x < y\nz</pre></div>", "", EncodingUtf8, false,
     "<div id=\"d\">\n<pre>\nx &lt; y\nz\n</pre>\n</div>\n"},
    {"both quotes in a value", "<p title=\"a&quot;b'c\">x</p>", "", EncodingUtf8, false,
     "<p title=\"a&quot;b'c\">x</p>\n"},
    // The clean-up writes typographic quotes plainly: in a value, one that
    // becomes its delimiter is escaped.
    {"typographic quotes in a value under the clean-up",
     "<p title=\"\xE2\x80\x9C" "a\xE2\x80\x9D \xE2\x80\x98" "b\xE2\x80\x99\">\xE2\x80\x9C" "x\xE2\x80\x9D</p>", "clean",
     EncodingUtf8, false, "<p title=\"&quot;a&quot; 'b'\">\"x\"</p>\n"},
    // A server-side section in a value stands as written, but an XML
    // attribute value holds no '<'.
    {"a server-side section in a value", "<a href=\"<%=x%>\">y</a>", "", EncodingUtf8, false,
     "<a href=\"<%=x%>\">y</a>\n"},
    {"a server-side section in a value under XML output", "<a href=\"<%=x%>\">y</a>", "asxhtml", EncodingUtf8,
     true, "<a href=\"&lt;%=x%&gt;\">y</a>\n"},
    {"server-side sections among the attributes", "<p <%=x%> class=\"c\" <?php y ?>>z</p><p>w</p>", "",
     EncodingUtf8, false, "<p <%=x%> class=\"c\" <?php y ?>>z</p>\n\n<p>w</p>\n"},
    {"a server-side section among the attributes under XML output", "<p <%=x%> class=\"c\">y</p>", "asxhtml",
     EncodingUtf8, true, "<p class=\"c\">y</p>\n"},
    {"attribute names XML cannot hold under XML output", "<p a:b:c=\"1\" d:=\"2\" xml:lang=\"en\" e-f.g=\"3\">y</p>",
     "asxhtml", EncodingUtf8, true, "<p xml:lang=\"en\" e-f.g=\"3\">y</p>\n"},
    // XML holds U+FFFE and U+FFFF as no character: they are written as the
    // replacement character, as their references are read.
    {"non-characters under XML output", "<p title=\"a\xEF\xBF\xBF\">b\xEF\xBF\xBE</p>", "asxhtml CharEncoding=utf8",
     EncodingUtf8, true, "<p title=\"a\xEF\xBF\xBD\">b\xEF\xBF\xBD</p>\n"},
    {"non-characters without XML output", "<p title=\"a\xEF\xBF\xBF\">b</p>", "", EncodingUtf8, false,
     "<p title=\"a\xEF\xBF\xBF\">b</p>\n"},
    {"e acute in ASCII", "<p>\xC3\xA9</p>", "", EncodingAscii, false, "<p>&eacute;</p>\n"},
    {"e acute numeric", "<p>\xC3\xA9</p>", "numeric", EncodingAscii, false, "<p>&#233;</p>\n"},
    {"e acute in UTF-8", "<p>\xC3\xA9</p>", "", EncodingUtf8, false, "<p>\xC3\xA9</p>\n"},
    {"e acute in Latin-1, euro by name", "<p>\xC3\xA9\xE2\x82\xAC</p>", "", EncodingLatin1, false,
     "<p>\xE9&euro;</p>\n"},
    {"br under XML output", "a<br>b", "asxhtml", EncodingUtf8, true, "a\n<br />\n\nb\n"},
    {"br without XML output", "a<br>b", "", EncodingUtf8, false, "a\n<br>\n\nb\n"},
    {"wrap at 68", kLongWords, "", EncodingUtf8, false,
     "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu\nnu xi omicron pi rho sigma\n"},
    {"comment in column 0", "<div id=d><p>a</p><!--c--></div>", "", EncodingUtf8, false,
     "<div id=\"d\">\n  <p>a</p>\n\n<!--c-->\n</div>\n"},
    {"no-break space written numerically", "<p>a&#160;b</p>", "", EncodingUtf8, false, "<p>a&#160;b</p>\n"},
    {"repeated attribute once under XML output", "<p class=a CLASS=b>x</p>", "asxhtml", EncodingUtf8, true,
     "<p class=\"a\">x</p>\n"},
    {"long pre line kept whole", "<pre>" + kLongWords + " " + kLongWords + "</pre>", "", EncodingUtf8, false,
     "<pre>\n" + kLongWords + " " + kLongWords + "\n</pre>\n"},
    {"markup characters and a control under XML output", "<p>a &amp; b \x01</p>", "asxhtml", EncodingUtf8, true,
     "<p>a &amp; b</p>\n"},
    {"attribute without value", "<input type=checkbox checked>", "", EncodingUtf8, false,
     "<input type=\"checkbox\" checked>\n"},
    {"attribute without value under XML output", "<input type=checkbox checked>", "asxhtml", EncodingUtf8, true,
     "<input type=\"checkbox\" checked=\"checked\" />\n"},
    // The wrap column W: a line stays whole while shorter than W (19 of
    // Wrap=20 fill it exactly) and wraps at its last blank when it reaches W.
    {"text filling the wrap column", "aaaa bbbb ccccccccc", "Wrap=20", EncodingUtf8, false,
     "aaaa bbbb ccccccccc\n"},
    {"text one past the wrap column", "aaaa bbbb cccccccccc", "Wrap=20", EncodingUtf8, false,
     "aaaa bbbb\ncccccccccc\n"},
    {"element filling the wrap column", "<p>aaaa bbbb cc</p>", "Wrap=20", EncodingUtf8, false,
     "<p>aaaa bbbb cc</p>\n"},
    {"element one past the wrap column", "<p>aaaa bbbb ccc</p>", "Wrap=20", EncodingUtf8, false,
     "<p>aaaa bbbb\nccc</p>\n"},
    // A quote inside a value opens no string before the value: a line end
    // in the value breaks the line before the attribute without a
    // continuation mark, which would stand among the attributes.
    {"a line end in a value holding a quote", "<p title='a \"bbbbbbbbbbbbbbbbbbbb&#10;c'>x</p>", "Wrap=20",
     EncodingUtf8, false, "<p title=\n'a \"bbbbbbbbbbbbbbbbbbbb\nc'>x</p>\n"},
    {"a line end in a value holding a quote under XML output", "<p title='a \"bbbbbbbbbbbbbbbbbbbb&#10;c'>x</p>",
     "asxhtml Wrap=20", EncodingUtf8, true, "<p\ntitle='a \"bbbbbbbbbbbbbbbbbbbb\nc'>x</p>\n"},
    // Comments and marked sections no XML parser takes: a comment closed by
    // "--!>" ends there; one cut off by the end gets its closing dashes;
    // XML output drops a marked section's markers and keeps what they hold.
    {"comment closed by dashes and bang", "<p>a</p><!----!><p>b</p>", "", EncodingUtf8, false,
     "<p>a</p>\n\n<!---->\n<p>b</p>\n"},
    {"comment cut off by the end", "<p>a</p><!-- end", "", EncodingUtf8, false, "<p>a</p>\n\n<!-- end-->\n"},
    {"comment cut off after a hyphen", "<p>a</p><!-- end -", "", EncodingUtf8, false,
     "<p>a</p>\n\n<!-- end - -->\n"},
    // XML output drops a control character: the hyphens around it must
    // not join into "--", which no XML comment holds.
    {"control character between a comment's hyphens under XML output", "<p>a<!-- x -\x1b- y --></p>", "asxhtml",
     EncodingUtf8, true, "<p>a\n<!--  x - - y -->\n</p>\n"},
    {"control character before a comment's closing dashes under XML output", "<p>a<!-- x -\x1b--></p>", "asxhtml",
     EncodingUtf8, true, "<p>a\n<!--  x - -->\n</p>\n"},
    {"control character ends a cut-off comment under XML output", "l<!---\x1b", "asxhtml", EncodingUtf8, true,
     "l\n<!--- -->\n"},
    {"control character between a comment's hyphens without XML output", "<p>a<!-- x -\x1b- y --></p>", "",
     EncodingUtf8, false, "<p>a\n<!--  x -\x1b- y -->\n</p>\n"},
    {"marked section under XML output", "<p><![if !supportLists]>1.<![endif]>item</p>", "asxhtml", EncodingUtf8,
     true, "<p>1.item</p>\n"},
    {"marked section without XML output", "<p>1.<![endif]>item</p>", "", EncodingUtf8, false,
     "<p>1.<![endif]>item</p>\n"},
    // Elements inside text kept on its line: no blank appears where the
    // source had none, and blocks without text are laid out as before.
    {"inline elements inside text", "<p>H<sub>2</sub>O and <b>bold <i>it</i></b>!</p>", "", EncodingUtf8, false,
     "<p>H<sub>2</sub>O and <b>bold <i>it</i></b>!</p>\n", kPrintTextLines},
    {"picture and break inside text", "<p>a<img src=x alt=y>b<br>c</p>", "asxhtml", EncodingUtf8, true,
     "<p>a<img src=\"x\" alt=\"y\" />b<br />c</p>\n", kPrintTextLines},
    {"block inside text keeps its content", "<div id=d>a<pre>x  y\nz</pre>b</div>", "", EncodingUtf8, false,
     "<div id=\"d\">a<pre>x  y\nz</pre>b</div>\n", kPrintTextLines},
    {"blocks without text still indent", "<div id=d><p>a<b>b</b></p></div>", "", EncodingUtf8, false,
     "<div id=\"d\">\n  <p>a<b>b</b></p>\n</div>\n", kPrintTextLines},
    {"an element alone in a block is laid out as a block's content", "<p><b>" + kLongWords + "</b></p>", "",
     EncodingUtf8, false,
     "<p>\n  <b>alpha beta gamma delta epsilon zeta eta theta iota kappa\n  lambda mu nu xi omicron pi rho sigma</b>\n</p>\n",
     kPrintTextLines},
};

// Settings a keyword turns on stay on for later parses of the thread; each
// case starts from the defaults.
void ResetLastingSettings() { RestoreDefaultParserSettings(); }

class PrintTable : public nntest::DataDirTest, public ::testing::WithParamInterface<PrintCase> {
 protected:
  void SetUp() override {
    nntest::DataDirTest::SetUp();
    ResetLastingSettings();
  }
  void TearDown() override {
    ResetLastingSettings();
    nntest::DataDirTest::TearDown();
  }
};

TEST_P(PrintTable, ExactText) {
  const PrintCase& c = GetParam();
  EXPECT_EQ(PrintBody(c.input, c.options, c.encoding, c.fileEntry, DataDir(), c.mode), c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PrintCase>& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p != '\0'; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name + "_" + std::to_string(info.index);
                         });

class TreePrinter : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    nntest::DataDirTest::SetUp();
    ResetLastingSettings();
  }
  void TearDown() override {
    ResetLastingSettings();
    nntest::DataDirTest::TearDown();
  }
};

// Text left pending by one print goes to the sink of the next one unless
// the caller flushes: the caller's flush keeps each sink's text its own.
TEST_F(TreePrinter, PendingLineBelongsToTheSinkThatFlushes) {
  HtmlParseTarget target{};
  ASSERT_EQ(ParseHTMLFromBuffer("tail", 0, "", &target), 0);
  unsigned char first[64], second[64];
  ParserOutputSink a{}, b{};
  a.encoding = b.encoding = EncodingUtf8;
  InitMemoryOutput(&a, first, sizeof first);
  InitMemoryOutput(&b, second, sizeof second);
  PrintTreeAsXml(&a, 0, 0, target.lexer, FindBodyElement(target.root)->firstChild);
  EXPECT_EQ(a.count, 0u);
  FlushLineIfPending(&a, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(first), a.count), "tail\n");
  FlushLineIfPending(&b, 0);
  EXPECT_EQ(b.count, 0u);
  PrintTreeAsXml(&a, 0, 0, target.lexer, nullptr);
  PrintTreeAsXml(nullptr, 0, 0, target.lexer, target.root);
  ReleaseParseTarget(&target);
}

TEST_F(TreePrinter, SmallSinkOverflowsWithoutPartialCharacters) {
  HtmlParseTarget target{};
  ASSERT_EQ(ParseHTMLFromBuffer("<p>\xC3\xA9\xC3\xA9</p>", 0, "", &target), 0);
  unsigned char buffer[5];
  ParserOutputSink sink{};
  sink.encoding = EncodingUtf8;
  InitMemoryOutput(&sink, buffer, sizeof buffer);
  PrintTreeAsXml(&sink, 0, 0, target.lexer, FindBodyElement(target.root));
  FlushLineIfPending(&sink, 0);
  EXPECT_EQ(sink.overflow, 1u);
  EXPECT_LE(sink.count, 5u);
  ReleaseParseTarget(&target);
}

TEST_F(TreePrinter, LineThatCannotGrowMarksTheSinkFailed) {
  HtmlParseTarget target{};
  std::string text(5000, 'x');  // one word: the line must grow past its first 256 entries
  ASSERT_EQ(ParseHTMLFromBuffer(("<p>" + text + "</p>").c_str(), 0, "Wrap=0", &target), 0);
  std::vector<unsigned char> buffer(8192);
  ParserOutputSink sink{};
  sink.encoding = EncodingUtf8;
  InitMemoryOutput(&sink, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  FailNextParserAllocations(1000);
  PrintTreeAsXml(&sink, 0, 0, target.lexer, FindBodyElement(target.root));
  FlushLineIfPending(&sink, 0);
  FailNextParserAllocations(0);
  EXPECT_EQ(sink.failed, 1u);
  ReleaseParseTarget(&target);
  // The next print starts from an empty line.
  ASSERT_EQ(ParseHTMLFromBuffer("<p>ok</p>", 0, "Wrap=68", &target), 0);
  InitMemoryOutput(&sink, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  PrintTreeAsXml(&sink, 0, 0, target.lexer, FindBodyElement(target.root)->firstChild);
  FlushLineIfPending(&sink, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), sink.count), "<p>ok</p>\n");
  ReleaseParseTarget(&target);
}

}  // namespace
