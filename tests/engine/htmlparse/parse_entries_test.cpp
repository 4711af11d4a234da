// The parse entries: option keywords and encodings, the doclink text, the
// checks after a parse (integrity, table nesting, remote images), the
// statuses, allocation failure, and the output sink's encoding.
#include "engine/session/session_fixture.h"
#include "support/html_tree_dump.h"

#include "htmlparse/cleanup_passes.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_ops.h"

#include "nnotes/nnotes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Runs the HTML and XML parse entries, from a buffer or a file, and checks what they leave behind:
// the status, the options, the tree, the log and the items of a note. A test asks Fresh for an
// empty target, parses into it, then reads target_ or calls Body to dump the children of the body
// element. The next Fresh frees that tree, so nothing taken from it may be kept across calls. The
// output sink test at the end needs no session and stands outside the fixture.
class ParseEntries : public nntest::SessionTest {
 protected:
  // Keywords leave settings on for later parses of the thread: each test
  // starts and ends with the defaults.
  void SetUp() override {
    nntest::SessionTest::SetUp();
    RestoreDefaultParserSettings();
  }
  void TearDown() override {
    RestoreDefaultParserSettings();
    // Before the base class's TearDown, because the target holds a pointer to the session.
    ReleaseParseTarget(&target_);
    nntest::SessionTest::TearDown();
  }
  HtmlParseTarget* Fresh() {
    ReleaseParseTarget(&target_);
    // Clears every field, so the session has to be set again below, and a test that wants a note
    // or keepNoBreakSpaces must set it after this call.
    target_ = HtmlParseTarget{};
    target_.session = Session();
    return &target_;
  }
  // The body's children of the last parse.
  std::string Body() {
    std::string out;
    // Without a body the loop does not run and the result is an empty string.
    HtmlNode* body = FindBodyElement(target_.root);
    for (const HtmlNode* c = body != nullptr ? body->firstChild : nullptr; c != nullptr; c = c->next)
      out += nntest::DumpHtmlTree(target_.lexer, c);
    return out;
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::string path = DataFile(name);
    // Binary, so that bytes and line ends reach the disk unchanged. The temporary stream closes at
    // the end of the statement, so the file is complete before it is parsed.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  HtmlParseTarget target_{};
};

TEST_F(ParseEntries, LengthZeroReadsToTheNulAndALengthExactlyThatMany) {
  const char text[] = "<p>ab\0cd</p>";
  EXPECT_EQ(ParseHTMLFromBuffer(text, 0, "", Fresh()), 0);
  EXPECT_EQ(Body(), "<p>\n  T\"ab\"\n");
  // sizeof minus the closing NUL is 12, so the NUL in the middle is part of the input; the lexer
  // drops it and "ab" and "cd" join. Length 0 stops at that NUL and never sees the end tag, hence
  // no "closed" in the dump.
  EXPECT_EQ(ParseHTMLFromBuffer(text, sizeof text - 1, "", Fresh()), 0);
  EXPECT_EQ(Body(), "<p> closed\n  T\"abcd\"\n");
  EXPECT_EQ(ParseHTMLFromBuffer(text, 4, "", Fresh()), 0);
  EXPECT_EQ(Body(), "<p>\n  T\"a\"\n");
}

// A target that keeps no-break spaces: a paragraph or div that holds only
// one stays, and "&nbsp;" reads as that character (a numeric space stays a
// space). The usual reading trims them and drops the emptied paragraphs.
TEST_F(ParseEntries, ATargetThatKeepsNoBreakSpaces) {
  const char text[] = "<p>&#160;</p><div>&nbsp;</div><p>a&nbsp;b&#32;</p><p>\xC2\xA0</p>";
  HtmlParseTarget* keeping = Fresh();
  keeping->keepNoBreakSpaces = 1;
  EXPECT_EQ(ParseHTMLPageFromBuffer(text, 0, "", keeping), 0);
  EXPECT_EQ(Body(), "<p> closed\n  T\"\\xC2\\xA0\"\n<div> closed\n  T\"\\xC2\\xA0\"\n<p> closed\n  T\"a\\xC2\\xA0b\"\n"
                    "<p> closed\n  T\"\\xC2\\xA0\"\n");
  EXPECT_EQ(ParseHTMLPageFromBuffer(text, 0, "", Fresh()), 0);
  // Both paragraphs that held only a no-break space are gone, while the div stays with an empty
  // text.
  EXPECT_EQ(Body(), "<div> closed\n  T\"\"\n<p> closed\n  T\"a b\"\n");
}

TEST_F(ParseEntries, EncodingKeys) {
  // The rows run in order and the encoding outlasts a call, so each also shows that the buffer
  // entry starts again from UTF-8: "CharEncoding=nonsense" comes right after Mac and gives UTF-8.
  // Charset= does not accept raw, and it wins when both keys are given.
  struct {
    const char* options;
    int buffer;  // encoding after the buffer entry
  } cases[] = {
      {"Charset=latin1", EncodingLatin1},
      {"Charset=raw", EncodingUtf8},
      {"Charset=US-ASCII", EncodingAscii},
      {"CharEncoding=raw", EncodingRaw},
      {"CharEncoding=raw Charset=mac", EncodingMac},
      {"CharEncoding=nonsense", EncodingUtf8},
      {"", EncodingUtf8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseHTMLFromBuffer("x", 0, c.options, Fresh()), 0);
    EXPECT_EQ(ParserOption(OptCharEncoding), c.buffer) << c.options;
  }
  // The file entry reads only CharEncoding=; an unknown value keeps the
  // encoding of the call before.
  std::string path = WriteFile("a.html", "<p>\xE9</p>");
  EXPECT_EQ(ParseHTMLFromFile(path.c_str(), "CharEncoding=latin1", Fresh()), 0);
  EXPECT_EQ(ParserOption(OptCharEncoding), EncodingLatin1);
  EXPECT_EQ(Body(), "<p> closed\n  T\"\\xC3\\xA9\"\n");
  // Latin-1 is left from the call above. Had the file entry read Charset=, the result would be
  // UTF-8.
  EXPECT_EQ(ParseHTMLFromFile(path.c_str(), "CharEncoding=klingon Charset=utf8", Fresh()), 0);
  EXPECT_EQ(ParserOption(OptCharEncoding), EncodingLatin1);
}

TEST_F(ParseEntries, KeywordsAndWrapPerEntry) {
  std::string path = WriteFile("k.html", "x");
  // The order of the calls in this test matters, since several checks are about what an earlier
  // call left on.
  EXPECT_EQ(ParseHTMLFromBuffer("x", 0, "asxml Indent Wrap=0", Fresh()), 0);
  EXPECT_EQ(ParserOption(OptOutputXhtml), 1);
  EXPECT_EQ(ParserOption(OptInputXml), 0);
  EXPECT_EQ(ParserOption(OptIndent), 1);
  EXPECT_EQ(ParserOption(OptOutputXml), 0);  // the buffer entry derives nothing
  EXPECT_EQ(ParserOption(OptWrap), 0);
  EXPECT_EQ(ParseHTMLFromFile(path.c_str(), "Wrap=0", Fresh()), 0);
  // The file and XML entries turn Wrap=0 into the largest 32-bit int, where the buffer entry
  // stores the 0 as it is.
  EXPECT_EQ(ParserOption(OptWrap), 2147483647);
  EXPECT_EQ(ParserOption(OptOutputXml), 1);  // output-xhtml stays on and implies it
  EXPECT_EQ(ParseXMLFromBuffer("<a>x</a>", 0, "Wrap=0 indent", Fresh()), 0);
  EXPECT_EQ(ParserOption(OptWrap), 2147483647);
  // Indent was on since the first call and is asked for again here, yet it is off after the XML
  // entry.
  EXPECT_EQ(ParserOption(OptIndent), 0);
  EXPECT_EQ(ParserOption(OptInputXml), 1);
  EXPECT_EQ(ParseHTMLFromBuffer("x", 0, "Wrap=72 numeric", Fresh()), 0);
  EXPECT_EQ(ParserOption(OptWrap), 72);
  EXPECT_EQ(ParserOption(OptNumericEntities), 1);
  EXPECT_EQ(ParserOption(OptInputXml), 0);  // reset by every HTML entry
  // "errors" turns markup off; a word merely containing a keyword does not.
  EXPECT_EQ(ParseHTMLFromBuffer("x", 0, "noerrors", Fresh()), 0);
  EXPECT_EQ(ParserOption(OptMarkup), 1);
  EXPECT_EQ(ParseHTMLFromBuffer("x", 0, "errors", Fresh()), 0);
  EXPECT_EQ(ParserOption(OptMarkup), 0);
}

TEST_F(ParseEntries, DoclinkText) {
  std::string hundred(100, 'x');
  struct {
    std::string options;
    // Null stands for the long row, where the first 64 of the 100 characters are expected. A pair
    // of quotes around the text is removed; a single quote sign alone is kept as the text.
    const char* text;
  } cases[] = {
      {"", "Link"},
      {"DoclinkText='\"Go\"'", "Go"},
      {"DoclinkText='\"'", "\""},
      {"DoclinkText=" + hundred, nullptr},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(ParseHTMLFromBuffer("x", 0, c.options.c_str(), Fresh()), 0);
    ASSERT_NE(target_.doclinkText, nullptr);
    EXPECT_EQ(std::string(target_.doclinkText), c.text != nullptr ? c.text : hundred.substr(0, 64));
  }
  // The ini value wins over the option, and its quotes are removed in the same way.
  SetIni("PlenthornDocLinkText", "\"Ini\"");
  ASSERT_EQ(ParseHTMLFromBuffer("x", 0, "DoclinkText=Opt", Fresh()), 0);
  EXPECT_STREQ(target_.doclinkText, "Ini");
}

// Puts each table in the cell of the one before, with x in the innermost cell.
std::string NestedTables(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<table><tr><td>";
    close += "</td></tr></table>";
  }
  return open + "x" + close;
}

TEST_F(ParseEntries, EightNestedTablesParseNineAreRefused) {
  std::string path = WriteFile("t.html", NestedTables(9));
  EXPECT_EQ(ParseHTMLFromBuffer(NestedTables(8).c_str(), 0, "", Fresh()), 0);
  nn::InstallCapturingHostRoutine();
  EXPECT_EQ(ParseHTMLFromBuffer(NestedTables(9).c_str(), 0, "", Fresh()), 14409);
  EXPECT_EQ(ParseHTMLFromFile(path.c_str(), "", Fresh()), 14409);
  const std::string line = "Larim: HTML import aborted due to unsupported deeply nested tables";
  // One line for each of the two refused parses; the eight-deep one logs nothing.
  EXPECT_EQ(LogCount(line), 2);
  EXPECT_NE(HostMessages().find(line), std::string::npos);
  EXPECT_STREQ(Session()->MessageBuffer, line.c_str());
  // The routine stays installed beyond the test unless it is taken out.
  nn::InstallHostMessageRoutine(nullptr);
}

// Cuts the parent link of the root's first child, so the input must give the root at least one
// child.
void BreakFirstLink(HtmlNode* root) { root->firstChild->parent = nullptr; }

TEST_F(ParseEntries, StatusesOfFailures) {
  EXPECT_EQ(ParseHTMLFromBuffer(nullptr, 0, "", Fresh()), 259);
  EXPECT_EQ(ParseXMLFromBuffer(nullptr, 0, "", Fresh()), 259);
  EXPECT_EQ(ParseHTMLFromFile(DataFile("missing.html").c_str(), "", Fresh()), 259);
  EXPECT_EQ(ParseHTMLFromFile(nullptr, "", Fresh()), 259);
  EXPECT_EQ(ParseHTMLFromBuffer("x", 0, "", nullptr), 259);

  SetParsePassHookForTests(BreakFirstLink);
  // Unlike after a failed allocation, the target keeps its tree with this status.
  EXPECT_EQ(ParseHTMLFromBuffer("<p>x", 0, "", Fresh()), 257);
  // Taken out at once, as the hook would break every later parse as well.
  SetParsePassHookForTests(nullptr);
  EXPECT_EQ(LogCount("Panic - HTML tree has lost its integrity"), 1);
  // The broken tree is still freed by its owner.
  target_.root->firstChild->parent = target_.root;
}

// Every allocation failing in turn: 263 or a whole parse, never a crash or
// a leak (the sanitizer build checks the leaks).
TEST_F(ParseEntries, AllocationFailureAtEveryStep) {
  const std::string input = "<title>t</title><ul><ul><p>a<b><b>b</b></b><table><tbody><tr><td>c<br></table>"
                            "<img src=\"HTTPS://x/y.png\">";
  bool sawWhole = false;
  // k is the number of allocations that succeed before the one that fails. The loop ends at the
  // first k the parse does not reach; 400 only bounds it, and the last check fails if it is hit.
  for (std::uint32_t k = 0; k < 400 && !sawWhole; ++k) {
    // Also shows that the failure of the round before has left nothing that stops a normal parse.
    ASSERT_EQ(ParseHTMLFromBuffer("warm", 0, "", Fresh()), 0);
    // Called before the failure is armed and not inside the parse call, so that k counts from the
    // start of the parse.
    Fresh();
    std::uint32_t before = ParserAllocationFailures();
    FailNextParserAllocations(1, k);
    std::uint16_t status = ParseHTMLFromBuffer(input.c_str(), 0, "", &target_);
    // In the round that succeeds the failure is still pending and would hit some later allocation.
    FailNextParserAllocations(0);
    if (ParserAllocationFailures() == before) {  // the parse needed fewer than k + 1 allocations
      EXPECT_EQ(status, 0);
      EXPECT_EQ(CheckTreeIntegrity(target_.root), 1);
      sawWhole = true;
      continue;
    }
    EXPECT_EQ(status, 263) << k;
    EXPECT_EQ(target_.root, nullptr);
    EXPECT_EQ(target_.lexer, nullptr);
  }
  EXPECT_TRUE(sawWhole);
}

TEST_F(ParseEntries, RemoteImagesMarkTheNote) {
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFDbCreate("images.nsf", 0, FALSE), NOERROR);
  ASSERT_EQ(NSFDbOpen("images.nsf", &db), NOERROR);
  ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
  HtmlParseTarget* target = Fresh();
  target->note = note;
  ASSERT_EQ(ParseHTMLFromBuffer("<p><img src=\"local.png\"></p>", 0, "", target), 0);
  // 14 is the length of "$DelayedImages".
  EXPECT_FALSE(NSFItemIsPresent(note, "$DelayedImages", 14));
  target = Fresh();
  target->note = note;
  // The scheme is matched without regard to case, and the image is found below other elements.
  ASSERT_EQ(ParseHTMLFromBuffer("<div><p><IMG SRC=\"HTTPS://example.com/a.png\"></p></div>", 0, "", target), 0);
  NUMBER number = 0;
  ASSERT_TRUE(NSFItemGetNumber(note, "$DelayedImages", &number));
  EXPECT_EQ(number, 17.0);
  ASSERT_EQ(NSFItemSetText(note, "$DelayedImagesOK", "1", 1), NOERROR);
  target = Fresh();
  target->note = note;
  ASSERT_EQ(ParseHTMLFromBuffer("<img src=\"http://example.com/a.png\">", 0, "", target), 0);
  // The item was there from the parse before, so its absence shows that "$DelayedImagesOK" makes
  // the parse remove it, although this image is remote too.
  EXPECT_FALSE(NSFItemIsPresent(note, "$DelayedImages", 14));
  NSFNoteClose(note);
  NSFDbClose(db);
}

TEST_F(ParseEntries, PassesOfEachEntry) {
  // The buffer entry unwraps the paragraph div and notes the office prefix;
  // the file entry keeps the div and repairs the rowspan.
  const std::string input =
      "<html xmlns:o=\"urn:o\"><body><div><p>a</p></div><table><tr><td rowspan=4>b</table></body></html>";
  ASSERT_EQ(ParseHTMLFromBuffer(input.c_str(), 0, "", Fresh()), 0);
  EXPECT_EQ(target_.officeMarkup, 1);
  EXPECT_EQ(Body(), "<p> closed\n  T\"a\"\n<table> closed\n  <tr>\n    <td rowspan=\"4\">\n      T\"b\"\n");
  std::string path = WriteFile("p.html", input);
  ASSERT_EQ(ParseHTMLFromFile(path.c_str(), "", Fresh()), 0);
  EXPECT_EQ(target_.officeMarkup, 0);
  // The rowspan of 4 is more than the table's single row, so this entry drops the attribute.
  EXPECT_EQ(Body(), "<div> closed\n  <p> closed\n    T\"a\"\n<table> closed\n  <tr>\n    <td>\n      T\"b\"\n");
  // The XML entry runs no pass.
  ASSERT_EQ(ParseXMLFromBuffer("<a><b><b>x</b></b></a>", 0, "", Fresh()), 0);
  EXPECT_EQ(nntest::DumpHtmlTree(target_.lexer, target_.root),
            "root\n  <a> closed\n    <b> closed\n      <b> closed\n        T\"x\"\n");
}

TEST(OutputSink, CharactersWholeOrNotAtAll) {
  unsigned char buffer[8] = {};
  ParserOutputSink sink{};
  sink.encoding = EncodingUtf8;
  // A size of 0, a null buffer and a null sink are each refused with null; otherwise the sink
  // itself is returned.
  EXPECT_EQ(InitMemoryOutput(&sink, buffer, 0), nullptr);
  EXPECT_EQ(InitMemoryOutput(&sink, nullptr, 3), nullptr);
  EXPECT_EQ(InitMemoryOutput(nullptr, buffer, 3), nullptr);
  ASSERT_EQ(InitMemoryOutput(&sink, buffer, 3), &sink);
  // U+20AC takes three bytes in UTF-8 and fills the buffer exactly, which is not yet an overflow.
  OutputWriteChar(0x20AC, &sink);
  EXPECT_EQ(sink.count, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "\xE2\x82\xAC");
  EXPECT_EQ(sink.overflow, 0u);
  OutputWriteChar('a', &sink);
  EXPECT_EQ(sink.count, 3u);
  EXPECT_EQ(sink.overflow, 1u);

  // Starting again clears both the count and the overflow mark left from above.
  ASSERT_EQ(InitMemoryOutput(&sink, buffer, 1), &sink);
  OutputWriteChar(233, &sink);  // two bytes: none written
  EXPECT_EQ(sink.count, 0u);
  EXPECT_EQ(sink.overflow, 1u);
  // This character would fit in the one free byte, but the overflow mark blocks every write until
  // the next InitMemoryOutput.
  OutputWriteChar('a', &sink);  // nothing after an overflow either
  EXPECT_EQ(sink.count, 0u);

  // 0x7FF is the last character with a two-byte form. The ASCII row shows that no replacement is
  // made: only the low byte of 0x20AC, AC, is written.
  struct {
    std::uint32_t encoding;
    std::uint32_t c;
    std::string bytes;
  } cases[] = {
      {EncodingUtf8, 0x41, "A"},          {EncodingUtf8, 0x7FF, "\xDF\xBF"},
      {EncodingUtf8, 0x1F600, "\xF0\x9F\x98\x80"}, {EncodingLatin1, 233, "\xE9"},
      {EncodingAscii, 0x20AC, "\xAC"},
  };
  for (const auto& c : cases) {
    // Set before InitMemoryOutput, which leaves the encoding alone.
    sink.encoding = c.encoding;
    ASSERT_EQ(InitMemoryOutput(&sink, buffer, sizeof buffer), &sink);
    OutputWriteChar(c.c, &sink);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), sink.count), c.bytes) << c.c;
  }
}

}  // namespace
