// Text runs: the font, colour, highlight and direction of each text node
// from its ancestors and the CSS, the queued records, the text in LMBCS;
// and end to end, fixtures' text nodes queued, replayed through the record
// writer, checked by rtdump and rendered by the engine's writer, read back
// with html5lib.
#include "engine/htmlimport/import_writer_fixture.h"

#include "NurvoRTItem.h"
#include "compose/import_output_list.h"
#include "compose/record_writer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/style_sheet.h"
#include "htmlimport/text_runs.h"
#include "htmlparse/html_tree.h"
#include "item/item_state.h"
#include "records/color_value.h"
#include "records/record_fields.h"
#include "records/signatures.h"
#include "session/color_parsers.h"
#include "session/lookup_tables.h"
#include "support/run_program.h"

#include "nnotes/nls.h"
#include "nnotes/nsfnote.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// One queued text run: its text (LMBCS), font, signature and the colour
// record around it (flags 0 and rgb 0 when none).
struct QueuedRun {
  std::string text;
  FONTID font = 0;
  WORD signature = 0;
  // Tells a run without a colour record from one whose record says black, since both have rgb 0.
  bool coloured = false;
  WORD colourFlags = 0;
  // Red is in the low byte and blue in the third, so pure red reads 0x0000FF and pure blue
  // 0xFF0000.
  DWORD rgb = 0;
};

// Shared ground for the text run tests: an import context holding the parsed tree and the record
// queue, and a rich text item that supplies the font table and the current font. A test parses,
// converts text nodes through ConvertTextRun, and then reads the queue back with Runs and RunOf.
class TextRunsTest : public ImportWriterTest {
 protected:
  // The order matters: the base class provides the session and the note, the Body item has to be
  // stored before ConnectBackend can bind to it, and the pass gets the item before a conversion
  // uses it.
  void SetUp() override {
    ImportWriterTest::SetUp();
    CdBuilder b;
    // By the byte helpers below, 0x0A000001 is face 1, no attributes, colour 0 and 10 points.
    b.PabDef(1).PabRef(1).Text(0x0A000001, "x");
    StoreItem("Body", b);
    // The target item, bound to the note whose font table the runs' faces
    // go into; the writer's own item only collects the output.
    bound_.reset(new NurvoRTItem(Session()));
    ASSERT_EQ(bound_->ConnectBackend(Note(), "Body", 0), NOERROR);
    ASSERT_EQ(bound_->IsConnected, 1);
    // A plain pointer: bound_ keeps the ownership and must outlive the conversions.
    Pass()->Item = bound_.get();
    InitHtmlImportContext(&context_, Session());
  }
  // Undoes SetUp backwards, so the context and the item go before the base class takes down what
  // they were made with.
  void TearDown() override {
    ReleaseHtmlImportContext(&context_);
    bound_.reset();
    ImportWriterTest::TearDown();
  }
  NurvoRTItem* Bound() { return bound_.get(); }

  // Parses html (and the sheet into the import's rules).
  void Parse(const std::string& html, const std::string& sheet = "") {
    // Starting over with a new context drops the former tree and queue, so one test can parse
    // several times and count just the latest runs. Context fields a test needs are set after this
    // call.
    ReleaseHtmlImportContext(&context_);
    InitHtmlImportContext(&context_, Session());
    // A failed ASSERT here returns from Parse alone; the caller goes on.
    ASSERT_EQ(ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse), 0);
    if (!sheet.empty()) {
      ASSERT_EQ(ParseStyleSheet(&context_, nullptr, sheet.data(), static_cast<DWORD>(sheet.size())), NOERROR);
    }
  }
  // Every text node of the tree in document order.
  std::vector<HtmlNode*> TextNodes(HtmlNode* node = nullptr) {
    std::vector<HtmlNode*> out;
    for (HtmlNode* n = node != nullptr ? node->firstChild : context_.parse.root->firstChild; n; n = n->next) {
      if (n->type == NodeText) out.push_back(n);
      std::vector<HtmlNode*> below = TextNodes(n);
      out.insert(out.end(), below.begin(), below.end());
    }
    return out;
  }
  // The queue's text runs (text records of one kind and font in a row taken
  // as one).
  std::vector<QueuedRun> Runs() {
    std::vector<QueuedRun> out;
    for (RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      if (!cdsig::IsTextRecord(n->Signature)) continue;
      QueuedRun run;
      run.signature = n->Signature;
      run.font = recfield::Dword(n, cdoff::kTextFont);
      // The record's data begins with an 8 byte header that includes the font, so the text starts
      // at byte 8 and is Length minus 8 bytes long. It may hold zero bytes, so it is copied by
      // length.
      run.text.assign(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
      // A run split into several records: text records of one font in a row.
      for (RecordNode* c = n->Next; c != nullptr && c->Signature == run.signature &&
                                    recfield::Dword(c, cdoff::kTextFont) == run.font;
           c = c->Next) {
        run.text.append(reinterpret_cast<const char*>(c->Data) + 8, c->Length - 8);
        // Moving n along makes the outer loop resume after the merged records, and lets the colour
        // check below look behind the last of them.
        n = c;
      }
      // A colour record comes directly after its text. It also ends the merging above, so two
      // coloured runs of one font stay apart.
      if (n->Next != nullptr && n->Next->Signature == cdsig::kColor) {
        run.coloured = true;
        run.colourFlags = recfield::Word(n->Next, 2);
        // Bytes 4, 5 and 6 are red, green and blue: #0000ff has 0xFF in byte 6 and gives 0xFF0000.
        run.rgb = n->Next->Data[4] | n->Next->Data[5] << 8 | n->Next->Data[6] << 16;
      }
      out.push_back(run);
    }
    return out;
  }
  // Converts every text node of html; the runs queued.
  std::vector<QueuedRun> Convert(const std::string& html, const std::string& sheet = "") {
    Parse(html, sheet);
    for (HtmlNode* n : TextNodes()) {
      // The tree walker keeps the font colour text up around font elements.
      context_.fontColorText[0] = '\0';
      // EXPECT rather than ASSERT, because a function that returns a value cannot hold a fatal
      // assertion.
      EXPECT_EQ(ConvertTextRun(Pass(), &context_, n), NOERROR);
    }
    return Runs();
  }
  // The run holding text.
  QueuedRun RunOf(const std::vector<QueuedRun>& runs, const std::string& text) {
    for (const QueuedRun& r : runs) {
      if (r.text.find(text) != std::string::npos) return r;
    }
    ADD_FAILURE() << "no run holds " << text;
    return QueuedRun{};
  }

  HtmlImportContext context_;
  std::unique_ptr<NurvoRTItem> bound_;
};

// A font ID packs four bytes, from low to high face, attributes, colour index and points. The
// casts drop the higher bytes, so 0x0A000001 gives face 1 and 10 points.
BYTE Face(FONTID f) { return static_cast<BYTE>(f); }
BYTE Attributes(FONTID f) { return static_cast<BYTE>(f >> 8); }
BYTE ColourIndex(FONTID f) { return static_cast<BYTE>(f >> 16); }
BYTE Points(FONTID f) { return static_cast<BYTE>(f >> 24); }

// Attributes combine as bits: 0x04 underline and 0x08 strike make 0x0C for "both". A lighter
// weight takes away the bold of the b element around it, but text-decoration:none leaves the
// underline of the u element. 16px becomes 12 points, 16 times 72 over 96. Zero comes out as 2
// points, and 255 is the most the size byte can hold.
TEST_F(TextRunsTest, FontsFromElementsAndCss) {
  const std::vector<QueuedRun> runs = Convert(
      "<p>plain <b>bold</b> <strong>strong</strong> <b><span style=\"font-weight:lighter\">light</span></b> "
      "<i>italic</i> <var>var</var> <u>under</u> <s>struck</s> <span style=\"text-decoration:underline "
      "line-through\">both</span> <u><span style=\"text-decoration:none\">plainu</span></u> H<sub>sub</sub> "
      "H<sup>sup</sup> <tt>tt</tt> <code>code</code> <span style=\"font-family:'Default Serif'\">serif</span> "
      "<span style=\"font-size:16px\">sixteen</span> <span style=\"font-size:333px\">huge</span> "
      "<span style=\"font-size:0\">zero</span> <span style=\"font:italic bold 12pt 'Courier New'\">short</span></p>");
  struct Case {
    const char* text;
    BYTE face;
    BYTE attributes;
    BYTE points;
  } cases[] = {
      {"plain", 1, 0, 10},  {"bold", 1, 0x01, 10},   {"strong", 1, 0x01, 10}, {"light", 1, 0, 10},
      {"italic", 1, 0x02, 10}, {"var", 0, 0x02, 10}, {"under", 1, 0x04, 10},  {"struck", 1, 0x08, 10},
      {"both", 1, 0x0C, 10},  {"plainu", 1, 0x04, 10}, {"sub", 1, 0x20, 10},  {"sup", 1, 0x10, 10},
      {"tt", 4, 0, 10},       {"code", 4, 0, 10},     {"serif", 0, 0, 10},     {"sixteen", 1, 0, 12},
      {"huge", 1, 0, 255},    {"zero", 1, 0, 2},
  };
  for (const Case& c : cases) {
    const QueuedRun r = RunOf(runs, c.text);
    EXPECT_EQ(Face(r.font), c.face) << c.text;
    EXPECT_EQ(Attributes(r.font), c.attributes) << c.text;
    EXPECT_EQ(Points(r.font), c.points) << c.text;
    EXPECT_EQ(r.signature, cdsig::kText) << c.text;
  }
  // Checked apart from the table, because the face number of a named font depends on the item's
  // font table and just its lower bound of 5 is fixed. Attributes 0x03 are bold 0x01 with italic
  // 0x02.
  const QueuedRun shorthand = RunOf(runs, "short");
  EXPECT_EQ(Attributes(shorthand.font), 0x03);
  EXPECT_EQ(Points(shorthand.font), 12);
  EXPECT_GE(Face(shorthand.font), 5) << "Courier New from the item's font table";
}

TEST_F(TextRunsTest, FontElementsColoursAndHighlights) {
  const std::vector<QueuedRun> runs = Convert(
      "<p><font color=red size=5 face=\"Courier New\">fontword</font> after "
      "<font size=+1><font size=-3>nested</font></font> <a href=x>link</a> <span class=warm>warm</span> "
      "<span id=hot class=\"a warm\">hot</span> <span style=\"background-color:yellow\">yellow</span> "
      "<span style=\"color:#0000ff;background-color:Pink\">pinkblue</span> "
      "<span style=\"background-color:#123456\">other</span></p>"
      "<table><tr><td style=\"background-color:yellow\">cell</td></tr></table>"
      "<div dir=rtl>rtl</div><h1>heading</h1>",
      ".warm{color:#00ff00} #hot{color:#ff00ff}");
  WORD red = 0;
  DWORD rgb = 0;
  // The expected palette index is looked up instead of written down, so the test holds whatever
  // index the colour table gives red.
  ASSERT_EQ(ParseColorName("red", &red, &rgb), NOERROR);
  const QueuedRun font = RunOf(runs, "fontword");
  EXPECT_EQ(Points(font.font), 18);
  EXPECT_EQ(ColourIndex(font.font), red);
  EXPECT_TRUE(font.coloured);
  EXPECT_EQ(font.colourFlags, kColorFlagRgb);
  EXPECT_EQ(font.rgb, 0x0000FFu);
  EXPECT_GE(Face(font.font), 5);
  // Text behind the closed font element is back at the 10 points of plain text.
  const QueuedRun after = RunOf(runs, "after");
  EXPECT_EQ(Points(after.font), 10) << "after the font element";
  // The font colour text stays with the context; the walker keeps it up.
  EXPECT_EQ(Points(RunOf(runs, "nested").font), 8) << "size 3+1 then 4-3";
  // A link gets colour index 4 and the underline bit from its element, without any CSS.
  EXPECT_EQ(ColourIndex(RunOf(runs, "link").font), 4);
  EXPECT_EQ(Attributes(RunOf(runs, "link").font), 0x04);
  EXPECT_EQ(RunOf(runs, "warm").rgb, 0x00FF00u) << "a class rule";
  EXPECT_EQ(RunOf(runs, "hot").rgb, 0xFF00FFu) << "the id rule first";
  const QueuedRun yellow = RunOf(runs, "yellow");
  EXPECT_TRUE(yellow.coloured);
  // The highlight flag stands alone: without a text colour the record does not carry
  // kColorFlagRgb.
  EXPECT_EQ(yellow.colourFlags, kColorFlagHighlightYellow);
  const QueuedRun pinkblue = RunOf(runs, "pinkblue");
  // Text colour and highlight share one record, with both flags set. The style writes "Pink" with
  // a capital, so the name is matched without regard to case.
  EXPECT_EQ(pinkblue.colourFlags, kColorFlagHighlightPink | kColorFlagRgb);
  EXPECT_EQ(pinkblue.rgb, 0xFF0000u);
  EXPECT_FALSE(RunOf(runs, "other").coloured) << "an unknown highlight makes no record";
  EXPECT_FALSE(RunOf(runs, "cell").coloured) << "a cell's background is not the text's";
  EXPECT_EQ(RunOf(runs, "rtl").signature, cdsig::kBidiText);
  const QueuedRun heading = RunOf(runs, "heading");
  // With no heading font set in the context, h1 gives 20 points and bold. The end to end test sets
  // one and gets its 14 points instead.
  EXPECT_EQ(Points(heading.font), 20);
  EXPECT_EQ(Attributes(heading.font), 0x01);
  EXPECT_EQ(Bound()->State->DefaultText.FontID, heading.font) << "the run font stays the item's";
}

// Fixes the exact order and sizes of the records queued for one coloured right to left run.
TEST_F(TextRunsTest, QueuedRecordsAroundAColouredRun) {
  Parse("<p><span style=\"color:#102030\" dir=\"rtl\">x</span></p>");
  context_.queue.RightToLeft = 0;
  for (HtmlNode* n : TextNodes()) ASSERT_EQ(ConvertTextRun(Pass(), &context_, n), NOERROR);
  std::vector<std::string> shape;
  for (RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
    char text[32];
    // Signature in hexadecimal, then length in decimal.
    std::snprintf(text, sizeof text, "%X/%u", n->Signature, static_cast<unsigned>(n->Length));
    shape.push_back(text);
    if (cdsig::IsBeginOrEnd(n->Signature)) {
      // The opening and closing records name the kind of text they enclose, here the bidirectional
      // one.
      EXPECT_EQ(recfield::Wrapped(n), cdsig::kBidiText);
    }
  }
  // The text record sits between the pair, with its colour record right behind it, where Runs
  // looks for it. Its length 9 is the 8 byte header and the single letter.
  EXPECT_EQ(shape, (std::vector<std::string>{"DD/6", "FFE4/9", "D2/8", "DE/6"}));
  EXPECT_EQ(context_.conversionStatus, NOERROR);
}

TEST_F(TextRunsTest, TextIsTranslatedSplitAndSpaced) {
  // The literal is broken before "e" because a hex escape takes in as many hex digits as follow,
  // and "e" is one.
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC";
  std::vector<QueuedRun> runs = Convert("<p>" + utf8 + "</p>");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, nn::Utf8ToLmbcs(utf8));
  // The lexer holds UTF-8 whatever the document's character set says.
  context_.sourceCharset = CharsetNameToId("iso-8859-1", 171);
  Parse("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head><body><p>" +
        utf8 + "</p></body></html>");
  // Set again, because Parse has just set up the context anew.
  context_.sourceCharset = CharsetNameToId("iso-8859-1", 171);
  for (HtmlNode* n : TextNodes()) ConvertTextRun(Pass(), &context_, n);
  EXPECT_EQ(RunOf(Runs(), "Gr").text, nn::Utf8ToLmbcs(utf8));

  // Preformatted: line ends become zero bytes, the face monospace.
  Parse("<pre>one\ntwo\xC3\xA9</pre>");
  // No tree walker runs here, so the test raises the flag a pre element would need and lowers it
  // again afterwards.
  context_.preformatted = 1;
  for (HtmlNode* n : TextNodes()) ConvertTextRun(Pass(), &context_, n);
  context_.preformatted = 0;
  const QueuedRun pre = RunOf(Runs(), "one");
  // The zero byte is built with a count, since a "\0" literal would be taken as an empty string.
  EXPECT_EQ(pre.text, nn::Utf8ToLmbcs("one") + std::string(1, '\0') + nn::Utf8ToLmbcs("two\xC3\xA9"));
  EXPECT_EQ(Face(pre.font), 4);

  // A blank between styled spans goes with the run before it.
  runs = Convert("<p><span style=\"color:red\">a</span> <span>b</span></p>");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "a ");
  EXPECT_EQ(runs[1].text, "b");

  // 200 KB of text: records of at most 16000 bytes, no character cut.
  std::string big;
  while (big.size() < 200000) big += "ab\xE6\x97\xA5 ";
  Parse("<p>" + big + "</p>");
  for (HtmlNode* n : TextNodes()) ASSERT_EQ(ConvertTextRun(Pass(), &context_, n), NOERROR);
  std::string joined;
  int records = 0;
  // The records are read directly, because Runs would join the pieces and hide the splitting.
  for (RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
    if (!cdsig::IsTextRecord(n->Signature)) continue;
    ++records;
    EXPECT_LE(n->Length - 8, kMaxTextRunRecord);
    const std::string piece(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
    // A piece made of whole characters survives the way to UTF-8 and back unchanged; one cut
    // inside a character would not.
    EXPECT_EQ(nn::Utf8ToLmbcs(nn::LmbcsToUtf8(piece)), piece) << "a piece ends inside a character";
    joined += piece;
  }
  // Ten full records hold 160000 bytes, so text of this size has to spread over more.
  EXPECT_GT(records, 10);
  const std::string whole = nn::Utf8ToLmbcs(big);
  EXPECT_EQ(joined.size(), whole.size() - 1) << "the parser drops the trailing blank";
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 200 KB.
  EXPECT_TRUE(joined == whole.substr(0, whole.size() - 1));

  // Invalid UTF-8 still becomes text, bounded.
  runs = Convert("<p>a\xC3(\xFF\xFE b</p>");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text.substr(0, 1), "a");
}

TEST_F(TextRunsTest, ForcedFontAndFontStack) {
  Parse("<p>forced</p>");
  context_.forcedFont = 1;
  // The arguments are face, attributes, colour index and points. The run must carry this very ID,
  // with the forced colour in the record beside it.
  context_.forcedFontId = MakeFontId(4, 1, 3, 11);
  context_.forcedColor = 0x00AA00;
  for (HtmlNode* n : TextNodes()) ASSERT_EQ(ConvertTextRun(Pass(), &context_, n), NOERROR);
  const QueuedRun forced = RunOf(Runs(), "forced");
  EXPECT_EQ(forced.font, MakeFontId(4, 1, 3, 11));
  EXPECT_EQ(forced.rgb, 0x00AA00u);

  // Under font elements the stack holds each level; afterwards the item's
  // font is the import's default again.
  Parse("<font size=7><font face=Swiss><b>deep</b></font></font>");
  for (HtmlNode* n : TextNodes()) ASSERT_EQ(ConvertTextRun(Pass(), &context_, n), NOERROR);
  EXPECT_EQ(context_.fontDepth, 0);
  EXPECT_EQ(Bound()->State->DefaultText.FontID, context_.fontStack[0]);
  // The inner element names just a face, so the 32 points of size 7 come through from the outer
  // one.
  EXPECT_EQ(Points(RunOf(Runs(), "deep").font), 32);
  // 256 nested font elements: the depth stops at 9.
  std::string deep;
  for (int i = 0; i < 256; ++i) deep += "<font size=+1>";
  Parse(deep + "x");
  for (HtmlNode* n : TextNodes()) ASSERT_EQ(ConvertTextRun(Pass(), &context_, n), NOERROR);
  // 32 points is also what size 7 gives, so repeated +1 steps stop at the largest size. The depth
  // must still return to 0 although there were more elements than levels.
  EXPECT_EQ(Points(RunOf(Runs(), "x").font), 32);
  EXPECT_EQ(context_.fontDepth, 0);
}

TEST_F(TextRunsTest, FontOfAnElementsOwnStyle) {
  Parse("<table><tr><td style=\"font-family:Arial; font-size:150%; color:red; text-decoration:underline\">"
        "<em>x</em></td><td style=\"font-size:large\">y</td></tr></table>"
        "<div class=\"sctnc1\" style=\"color:red\"><u>z</u></div>",
        "td{font-style:italic}");
  std::vector<HtmlNode*> cells;
  // Picks the element to ask about: for text in an em its grandparent, otherwise the parent. That
  // gives the first td, the second td and, for z, the u element inside the div.
  for (HtmlNode* n : TextNodes()) cells.push_back(n->parent->type == NodeStartTag && strcasecmp(n->parent->element, "em") == 0 ? n->parent->parent : n->parent);
  ASSERT_EQ(cells.size(), 3u);
  Bound()->State->DefaultText.FontID = MakeFontId(1, 0, 0, 12);
  // Starts from values that must not survive. With the last argument 1 the item's font is the
  // base, so 150% is taken of its 12 points and gives 18, and neither the 99 points nor the strike
  // bit 0x08 remains.
  FONTID font = MakeFontId(7, 0x08, 9, 99);
  ColorValue colour{};
  FontFromElementStyle(Pass(), &context_, cells[0], &font, &colour, 1);
  WORD red = 0;
  DWORD rgb = 0;
  ParseColorName("red", &red, &rgb);
  EXPECT_GE(Face(font), 5) << "Arial";
  EXPECT_EQ(Points(font), 18) << "150% of the item's run size";
  EXPECT_EQ(ColourIndex(font), red);
  // 0x05 is bold 0x01 and underline 0x04. Had the sheet's td rule been read, italic 0x02 would be
  // set as well.
  EXPECT_EQ(Attributes(font), 0x05) << "underline, and bold for a first child em; the rules are not read";
  EXPECT_EQ(colour.Flags, kColorFlagRgb);
  EXPECT_EQ(colour.Red, 0xFF);
  font = MakeFontId(1, 0, 0, 10);
  // With the last argument 0 the passed font is the base, so "large" turns its 10 points into 14.
  // The colour output may be null.
  FontFromElementStyle(Pass(), &context_, cells[1], &font, nullptr, 0);
  EXPECT_EQ(Points(font), 14) << "a keyword against the font's size";
  font = MakeFontId(1, 0, 0, 10);
  FontFromElementStyle(Pass(), &context_, cells[2], &font, nullptr, 0);
  EXPECT_EQ(font, MakeFontId(1, 0, 0, 10)) << "a section body gives nothing";
  // Null for the element and both outputs is accepted; the call just has to return.
  FontFromElementStyle(Pass(), &context_, nullptr, nullptr, nullptr, 1);
}

// End to end: a walk as the tree converter's (paragraph breaks between
// blocks, the preformatted flag inside pre), the queue replayed through
// the record writer, rtdump's check and HTML rendering, html5lib reading it.
class TextRunsEndToEndTest : public TextRunsTest {
 protected:
  // Visits the children of node in order and descends into elements. A block puts a paragraph
  // record before its content, not after it, so blocks are separated in the queue.
  void Walk(HtmlNode* node) {
    static const char* const kBlocks[] = {"p", "div", "h1", "pre", "table", "tr", "td", "li", "ul"};
    for (HtmlNode* n = node->firstChild; n != nullptr; n = n->next) {
      if (n->type == NodeText) {
        // In this recursion a failed ASSERT ends the current level; the levels above go on.
        ASSERT_EQ(ConvertTextRun(Pass(), &context_, n), NOERROR);
        continue;
      }
      bool block = false;
      for (const char* b : kBlocks) block = block || (n->element != nullptr && strcasecmp(n->element, b) == 0);
      const bool pre = n->element != nullptr && strcasecmp(n->element, "pre") == 0;
      if (block) {
        // The whole record is its two byte header: the signature byte and the length 2.
        const BYTE paragraph[2] = {static_cast<BYTE>(cdsig::kParagraph), 2};
        ASSERT_EQ(AppendOutputRecord(paragraph, cdsig::kParagraph, 2, &context_.queue), NOERROR);
      }
      // The flag covers the text below this element and is lowered once its children are done.
      if (pre) context_.preformatted = 1;
      Walk(n);
      if (pre) context_.preformatted = 0;
      // The font colour text must not reach text after the element, so it is cleared on leaving
      // it.
      if (n->element != nullptr && strcasecmp(n->element, "font") == 0) context_.fontColorText[0] = '\0';
    }
  }
  // The page rendered by rtdump from the replayed queue, saved as the
  // note's item name (beside the font table the runs' faces went into).
  std::string Render(const std::string& html, const std::string& sheet, const char* name) {
    Parse(html, sheet);
    // Set after Parse, which renews the context, and before Walk, which reads it. This bold 14
    // point font is what the h1 text is expected to show.
    context_.headingFont[0] = MakeFontId(1, 0x01, 0, 14);
    Walk(context_.parse.root);
    // The queue brings no paragraph definition of its own, so one is written first, together with
    // the reference to it.
    CdBuilder start;
    start.PabDef(1).PabRef(1);
    for (std::size_t i = 0; i < start.size(); ++i) {
      const std::string r = start.Record(i, CdForm::kHost);
      EXPECT_EQ(WriteCDRecord(r.data(), start.Signature(i), static_cast<DWORD>(r.size()), Writer()), NOERROR);
    }
    // Replayed from first to last, since a colour record belongs to the text directly before it.
    for (RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      EXPECT_EQ(WriteCDRecord(n->Data, n->Signature, n->Length, Writer()), NOERROR) << std::hex << n->Signature;
    }
    Output()->NoteHandle = Note();
    Output()->ItemName = name;
    EXPECT_EQ(SaveItemRecords(Output(), Item()), NOERROR);
    // rtdump runs as a separate program and reads the database, so the note has to be written
    // before it starts. A new note also gets its ID here, which is why the ID is asked for
    // afterwards.
    EXPECT_EQ(NSFNoteUpdate(Note(), 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(Note(), _NOTE_ID, &id);
    const std::vector<std::string> where{"records.nsf", std::to_string(id), name};
    std::vector<std::string> check{"=" + IniPath(), "--check"};
    check.insert(check.end(), where.begin(), where.end());
    ProgramResult checked = RunRtdump(check);
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("load and save agree"), std::string::npos) << checked.out;
    // The page is asked for in UTF-8, so its words can be compared with the UTF-8 literals of the
    // test.
    std::vector<std::string> render{"=" + IniPath(), "--html", "--options", "Charset=UTF-8"};
    render.insert(render.end(), where.begin(), where.end());
    ProgramResult page = RunRtdump(render);
    EXPECT_EQ(page.status, 0) << page.err;
    return page.out;
  }
  ProgramResult RunRtdump(const std::vector<std::string>& args) {
    // NN_BUILD_DIR has to be set, since a string cannot be built from the null that getenv
    // otherwise returns. The test asks HaveRtdump before it comes here.
    std::vector<std::string> argv{std::string(std::getenv("NN_BUILD_DIR")) + "/tools/rtdump"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, DataDir());
  }
  // html5lib's reading of the page: per word its tags, styles and the
  // element after its text.
  std::map<std::string, std::vector<std::string>> Markup(const std::string& page,
                                                          const std::vector<std::string>& words) {
    const std::string file = DataFile("page.html");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the script opens it.
    std::ofstream(file, std::ios::binary) << page;
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv{python, std::string(NN_SOURCE_DIR) + "/tests/engine/htmlimport/html5lib_markup.py",
                                  file};
    argv.insert(argv.end(), words.begin(), words.end());
    ProgramResult r = RunProgram(argv, DataDir());
    std::map<std::string, std::vector<std::string>> out;
    // Either status gives an empty map, which the test takes as html5lib being absent and skips.
    if (r.status == 3 || r.status == -1) return out;
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string f; std::getline(parts, f, '\t');) fields.push_back(f);
      // Field 0 is the word, 1 its tags, 2 its styles and 3 the element after the text. Lines with
      // another count are passed over, and so is a line whose last field is empty, because getline
      // does not report an empty field at the end.
      if (fields.size() == 4) out[fields[0]] = fields;
    }
    return out;
  }
};

// The marked words are spelled so that they occur once, which lets a lookup by word find a single
// place in the rendered page.
const char kFixture[] =
    "<html><body>"
    "<p>plainword <b>boldword</b> <strong>strongword</strong> <span style=\"font-weight:bold\">weightword</span></p>"
    "<p><i>italicword</i> <em>emword</em> <var>varword</var> <u>underword</u> <a href=\"x\">linkword</a> "
    "<s>strikeword</s> <span style=\"text-decoration:line-through\">throughword</span></p>"
    "<p>H<sub>subword</sub> H<sup>supword</sup> <font color=red size=5 face=\"Courier New\">fontword</font> "
    "<span class=\"warm\">classword</span></p>"
    "<p><span style=\"background-color:yellow\">yellowword</span></p>"
    "<table><tr><td style=\"background-color:yellow\">cellword</td></tr></table>"
    "<p><tt>ttword</tt> <code>codeword</code> <span dir=\"rtl\">rtlword</span></p>"
    "<h1>headingword</h1>"
    "<pre>lineone\nlinetwo</pre>"
    "<p>Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC</p>"
    "</body></html>";

TEST_F(TextRunsEndToEndTest, EachMarkedWordShowsInItsMarkup) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  const std::string page = Render(kFixture, ".warm{color:#00ff00}", "Out");
  const std::vector<std::string> words = {
      "plainword", "boldword",  "strongword", "weightword", "italicword", "emword",   "varword",
      "underword", "linkword",  "strikeword", "throughword", "subword",   "supword",  "fontword",
      "classword", "yellowword", "cellword",  "ttword",     "codeword",   "rtlword",  "headingword",
      "lineone",   "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x80\x93", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE2\x82\xAC"};
  std::map<std::string, std::vector<std::string>> m = Markup(page, words);
  if (m.empty()) GTEST_SKIP() << "html5lib not available";
  // The commas around the list let a search for ",b," match a whole tag name and not the end of
  // "sub".
  auto tags = [&](const std::string& w) { return "," + m[w][1] + ","; };
  auto styles = [&](const std::string& w) { return m[w][2]; };
  auto has = [](const std::string& text, const char* part) { return text.find(part) != std::string::npos; };
  // Looking up a missing word adds an empty entry, so the size is checked here, before the lambdas
  // index into the fields.
  for (const std::string& w : words) ASSERT_EQ(m[w].size(), 4u) << w << " not in the page\n" << page;
  // Bold may be rendered as a tag or as a style, and any of the three forms is accepted.
  for (const char* w : {"boldword", "strongword", "weightword", "headingword"}) {
    EXPECT_TRUE(has(tags(w), ",strong,") || has(tags(w), ",b,") || has(styles(w), "bold")) << w << "\n" << page;
  }
  for (const char* w : {"italicword", "emword", "varword"}) {
    EXPECT_TRUE(has(tags(w), ",em,") || has(tags(w), ",i,") || has(styles(w), "italic")) << w << "\n" << page;
  }
  // The var element's face 0 shows up as the serif family.
  EXPECT_TRUE(has(styles("varword"), "font-family: serif")) << styles("varword");
  EXPECT_TRUE(has(styles("underword"), "underline") || has(tags("underword"), ",u,")) << styles("underword");
  EXPECT_TRUE(has(styles("linkword"), "underline")) << styles("linkword");
  EXPECT_TRUE(has(styles("linkword"), "rgb(0,0,255)")) << styles("linkword");
  for (const char* w : {"strikeword", "throughword"}) EXPECT_TRUE(has(styles(w), "line-through")) << w;
  EXPECT_TRUE(has(tags("subword"), ",sub,")) << tags("subword");
  EXPECT_TRUE(has(tags("supword"), ",sup,")) << tags("supword");
  EXPECT_TRUE(has(styles("fontword"), "rgb(255,0,0)")) << styles("fontword");
  EXPECT_TRUE(has(styles("fontword"), "font-size: 18pt")) << styles("fontword");
  EXPECT_TRUE(has(styles("fontword"), "Courier New")) << styles("fontword");
  EXPECT_TRUE(has(styles("classword"), "rgb(0,255,0)")) << styles("classword");
  // The yellow highlight is written as this paler shade. The table cell with the same background
  // must not show it on its text.
  EXPECT_TRUE(has(styles("yellowword"), "#ffffc2")) << styles("yellowword");
  EXPECT_FALSE(has(styles("cellword"), "#ffffc2")) << styles("cellword");
  for (const char* w : {"ttword", "codeword"}) EXPECT_TRUE(has(styles(w), "monospace")) << w << styles(w);
  EXPECT_TRUE(has(styles("rtlword"), "rtl")) << styles("rtlword");
  EXPECT_TRUE(has(styles("headingword"), "font-size: 14pt")) << styles("headingword");
  // The zero byte that stands for the line end in the queued text is rendered as a br after the
  // first line.
  EXPECT_EQ(m["lineone"][3], "br") << "the line end of the pre";
  EXPECT_FALSE(has(tags("plainword"), ",strong,")) << tags("plainword");

  // The same under a meta naming iso-8859-1: the text is unchanged.
  NewOutput();
  // A new output comes first, so the records of the first page are not saved again with the
  // second, which goes into an item of its own.
  std::string withMeta = kFixture;
  // The 6 characters replaced are "<body>", which is put back behind the inserted head.
  withMeta.replace(withMeta.find("<body>"), 6,
                   "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head><body>");
  context_.sourceCharset = CharsetNameToId("iso-8859-1", 171);
  const std::string second = Render(withMeta, "", "Out2");
  std::map<std::string, std::vector<std::string>> again =
      Markup(second, {"Gr\xC3\xBC\xC3\x9F" "e", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE2\x82\xAC"});
  for (const auto& [word, fields] : again) EXPECT_NE(fields[1], "-") << word << "\n" << second;
}

}  // namespace
}  // namespace nntest
