// The record-list renderer: document frame, phases, paragraph breaks,
// groups, bracketed pass-through text, the flush rule, failing deliveries
// and plain-text output.
#include "engine/writer/writer_fixture.h"

#include "NurvoRTItem.h"
#include "records/table_records.h"
#include "writer/open_tags.h"
#include "writer/record_renderer.h"
#include "writer/render_steps.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using nntest::FramingRecord;
using nntest::HostRecord;
using nntest::Put16;
using nntest::WriterTest;

// A text run in the document's font (face 1, 10 points).
std::vector<BYTE> Text(const std::string& text, DWORD font = 0x0A000001) {
  // The fixed part takes bytes 0 to 7, with the font dword at offset 4, and the text follows from
  // byte 8 without a terminator. The length comes from text.size(), so a string built with an
  // explicit count keeps its embedded zero bytes.
  std::vector<BYTE> b = HostRecord(0xFF85, 8 + text.size());
  nntest::Put32(&b, 4, font);
  std::memcpy(b.data() + 8, text.data(), text.size());
  return b;
}

// The switch word sits at offset 6: 1 starts the suppression of paragraph breaks and 0 ends it.
std::vector<BYTE> BreakSwitch(WORD on) {
  std::vector<BYTE> b = HostRecord(0xFF68, 8);
  Put16(&b, 6, on);
  return b;
}

const std::vector<BYTE> kParagraph = HostRecord(129, 2);

class RecordRendererTest : public WriterTest {
 protected:
  // Rewinds to the first record before rendering but leaves the output buffer alone, so a second
  // call renders the same records again and appends to what is already there.
  STATUS Render(WORD phase = kRenderWhole) {
    Context()->Writer.CurrentRecord = Records()->FirstNode;
    return PrXMLStr(Context(), 0, 0, phase);
  }
  // Everything the output stream received.
  static std::string StreamText(FILE* f) {
    // Output still held by the stream has to be flushed before it is read back, and C requires a
    // repositioning call between writing and reading. The loop then reads up to EOF, after which
    // the renderer may write to the same stream again.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int ch = std::fgetc(f); ch != EOF; ch = std::fgetc(f)) text += static_cast<char>(ch);
    return text;
  }
};

TEST_F(RecordRendererTest, EmptyRangeStillMakesAWholeDocument) {
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(Output(), "<body></body></html>");

  // The style opener without rules is taken back: "<body>" follows what
  // stood in the buffer before the call.
  OutReset(Context(), kSelectOutput, 0);
  OutAppend(Context(), kSelectOutput, "<html>");
  Context()->Options.MoveStylesInline = false;
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(Output(), "<html><body></body></html>");
}

TEST_F(RecordRendererTest, StyleBlockHasOneRulePerParagraphStyle) {
  // Rules reach the style block only when styles are not moved inline. The two parallel arrays are
  // filled by hand, and each id becomes the number in its selector: id 3 gives p.pabid3. The rule
  // text is copied with its trailing space, hence "0; }".
  Context()->Options.MoveStylesInline = false;
  Context()->Options.MainFlags = kMainLfLineEnds;
  RendererState& f = Context()->Writer.Frame;
  f.ParagraphRuleCount = 2;
  f.ParagraphRuleId[0] = 3;
  f.ParagraphRuleText[0] = "margin-top: 0; ";
  f.ParagraphRuleId[1] = 7;
  f.ParagraphRuleText[1] = "margin-top: 0; ";
  Context()->Options.UsePTags = true;
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(Output(),
            "<style type=\"text/css\">\np.pabid3 {margin-top: 0; }\np.pabid7 {margin-top: 0; }\n</style>"
            "<body></body></html>");
  EXPECT_EQ(f.ParagraphRuleCount, 0);  // released with the document
}

TEST_F(RecordRendererTest, ParagraphsBreakLinesAfterTheFirstTwo) {
  // Two paragraph records at the start set no pending break; the third
  // does, and the next paragraph writes it.
  for (int i = 0; i < 4; ++i) AddRecord(kParagraph);
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(Output(), "<body><br /></body></html>");
}

TEST_F(RecordRendererTest, BreakSwitchSuppressesParagraphBreaks) {
  AddRecord(kParagraph);
  AddRecord(kParagraph);
  // The first two records use up the start-of-document exception, and the two between the switches
  // leave no break behind. After the switch goes off, the fifth paragraph sets a break and the
  // sixth writes it, so six paragraphs give one break, spelled <br> in HTML.
  AddRecord(BreakSwitch(1));
  AddRecord(kParagraph);
  AddRecord(kParagraph);
  AddRecord(BreakSwitch(0));
  AddRecord(kParagraph);
  AddRecord(kParagraph);
  Context()->Options.OutputLanguage = kLanguageHtml;
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(Output(), "<body><br></body></html>");
}

TEST_F(RecordRendererTest, BracketedTextIsCopiedAsItStands) {
  // The explicit count of 15 keeps the zero byte before the closing bracket; a plain literal would
  // end at 13 characters. The brackets are dropped, the zero byte comes out as the space before
  // the comment, and the ampersand stays unescaped.
  AddRecord(Text(std::string("[<b>x & y</b>\0]", 15)));
  // Directive text in a document is copied and steers nothing.
  AddRecord(Text("[<!--$hNote=12345$-->]"));
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(Output(), "<body><b>x & y</b> <!--$hNote=12345$--></body></html>");
}

TEST_F(RecordRendererTest, NoteMarkerActsOnlyForRegisteredHandles) {
  NurvoRTItem item(Session());
  Context()->Writer.Frame.Item = &item;
  // The same record is rendered twice. Before handle 4242 is registered the item's note handle
  // stays NULLHANDLE; afterwards the marker sets it. The marker text is copied to the output even
  // when it takes effect.
  AddRecord(Text("[<!--$hNote=4242$-->]"));
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(item.EvalNoteHandle, NULLHANDLE);
  ASSERT_EQ(Session()->RegisterRenderHandle(4242), 1);
  OutReset(Context(), kSelectOutput, 0);
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(Output(), "<body><!--$hNote=4242$--></body></html>");
  EXPECT_EQ(item.EvalNoteHandle, 4242u);
  // The item is a local object while the context belongs to the fixture, so the pointer is cleared
  // before the item is destroyed.
  Context()->Writer.Frame.Item = nullptr;
}

TEST_F(RecordRendererTest, GroupsRenderInNestedCallsAndOwedTagsClose) {
  AddRecord(FramingRecord(221, 0x99));
  AddRecord(Text("[<i>in</i>]"));
  AddRecord(FramingRecord(222, 0x99));
  AddRecord(FramingRecord(222, 0x99));  // an end record at level 0 is passed
  AddRecord(Text("[<u>out</u>]"));
  // This tag is pushed before the document call. It does not show up in the output, and the stack
  // has to be empty when the call returns.
  PushCloseTag(Context(), "</div>");
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(Output(), "<body><i>in</i><u>out</u></body></html>");
  EXPECT_EQ(Context()->Writer.MainStack, nullptr);

  // A nested call returns at the end record of its group.
  ResetRecords();
  OutReset(Context(), kSelectOutput, 0);
  AddRecord(Text("[<a>]"));
  AddRecord(FramingRecord(222, 0x99));
  RecordNode* after = AddRecord(Text("[<b>]"));
  Context()->Writer.CurrentRecord = Records()->FirstNode;
  // Called directly because Render passes level 0. At level 1 no document frame is written, so the
  // output is just "<a>". The end record is consumed too: the current record must be the one after
  // it, or the caller would meet the same group end again.
  EXPECT_EQ(PrXMLStr(Context(), 0x99, 1, kRenderWhole), NOERROR);
  EXPECT_EQ(Output(), "<a>");
  EXPECT_EQ(Context()->Writer.CurrentRecord, after);
}

TEST_F(RecordRendererTest, DeeplyNestedGroupsDoNotExhaustTheStack) {
  // The depth is far above the limit of 200 named in the log message. The start and end records
  // balance, the innermost text must still appear, and the message is logged once, not once per
  // level beyond the limit.
  constexpr int kDepth = 20000;
  for (int i = 0; i < kDepth; ++i) AddRecord(FramingRecord(221, 0x99));
  AddRecord(Text("[<deep>]"));
  for (int i = 0; i < kDepth; ++i) AddRecord(FramingRecord(222, 0x99));
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(Output(), "<body><deep></body></html>");
  EXPECT_EQ(LogCount("nested deeper than 200"), 1);
}

TEST_F(RecordRendererTest, TextRunsGoToTheTextWriter) {
  AddRecord(Text("plain <text>"));
  // This font value differs from the default 0x0A000001 only in bit 0x100, which brings out the
  // <b> element. Text without the brackets is escaped, unlike the pass-through runs.
  AddRecord(Text("bold", 0x0A000101));
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(Output(), "<body>plain &lt;text&gt;<b>bold</b></body></html>");
}

TEST_F(RecordRendererTest, PhaseOneLeavesTheDocumentOpenUntilPhaseTwo) {
  AddRecord(Text("[<p>one</p>]"));
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  Context()->Render.OutputStream = stream;
  EXPECT_EQ(Render(kRenderPart), NOERROR);
  // The second part call starts again at the first record, so the paragraph appears twice, but
  // <body> is not repeated because the document is already open. Nothing reaches the stream yet.
  EXPECT_EQ(Render(kRenderPart), NOERROR);
  EXPECT_EQ(Output(), "<body><p>one</p><p>one</p>");
  EXPECT_EQ(StreamText(stream), "");

  // Sets the state of a part that ended inside a table row. The finishing phase must close the
  // row, then the table, then the body.
  Context()->Writer.Frame.InTable = 1;
  Context()->Writer.Frame.InRow = 1;
  // Bypasses Render so that the current record is not rewound; the expected text holds two
  // paragraphs, not three.
  EXPECT_EQ(PrXMLStr(Context(), 0, 0, kRenderFinish), NOERROR);
  EXPECT_EQ(StreamText(stream), "<body><p>one</p><p>one</p></tr></table></body></html>");
  EXPECT_EQ(Output(), "");
  std::fclose(stream);
}

TEST_F(RecordRendererTest, FlushThresholdDeliversPastThreeQuarters) {
  // 8192 delivers once the text holds more than 6147 characters.
  const std::string block = "[<" + std::string(997, 'x') + "]";  // 998 characters copied
  for (int i = 0; i < 7; ++i) AddRecord(Text(block));
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  Context()->Render.OutputStream = stream;
  Context()->Options.EventChunkSize = 8192;
  // LastRecord is inclusive: five steps from the first node reach the sixth record, and that one
  // is rendered too.
  Context()->Writer.LastRecord = Records()->FirstNode->Next->Next->Next->Next->Next;  // six records: 5994 characters
  EXPECT_EQ(Render(kRenderPart), NOERROR);
  EXPECT_EQ(StreamText(stream), "");
  EXPECT_EQ(Output().size(), 6u + 6 * 998);

  OutReset(Context(), kSelectOutput, 0);
  Context()->Writer.LastRecord = nullptr;
  // The first part call left the document open. Without this reset the second call would write no
  // <body>, and the expected size would be 6 too large.
  Context()->Writer.Frame.DocumentOpen = 0;
  EXPECT_EQ(Render(kRenderPart), NOERROR);
  EXPECT_EQ(StreamText(stream).size(), 6u + 7 * 998);
  EXPECT_EQ(Output(), "");
  std::fclose(stream);
}

TEST_F(RecordRendererTest, FailingDeliveryIsReturned) {
  AddRecord(Text("[<p>x</p>]"));
  // A stream opened for reading only makes the delivery's write fail without needing a full disk.
  FILE* stream = std::fopen("/dev/null", "r");
  ASSERT_NE(stream, nullptr);
  Context()->Render.OutputStream = stream;
  EXPECT_EQ(Render(), nnstatus::kFileIo);
  std::fclose(stream);
}

TEST_F(RecordRendererTest, FullBufferWithoutThresholdStops) {
  Context()->Render.OutputCapacity = 700;
  PushCloseTag(Context(), "</div>");
  AddRecord(Text("[<" + std::string(250, 'y') + "]"));
  RecordNode* second = AddRecord(Text("[<b>]"));
  // The renderer stops between records: the first block is in the buffer and the second record
  // stays current, not consumed. The closing frame is not written, yet the tag pushed above must
  // be gone from the stack.
  EXPECT_EQ(Render(), nnstatus::kNoMemory);
  EXPECT_EQ(Context()->Writer.CurrentRecord, second);
  EXPECT_EQ(Output().find("</html>"), std::string::npos);
  EXPECT_EQ(Context()->Writer.MainStack, nullptr);
}

// A table at the very start of an output (here a nested call whose output
// was empty when it began) stands after a line break, unless the output
// already ends with one.
TEST_F(RecordRendererTest, TableAtTheStartOfTheOutputStandsOnItsOwnLine) {
  for (const bool endsWithBreak : {false, true}) {
    SCOPED_TRACE(endsWithBreak);
    // Only the output is reset here; the records of the first pass stay in the list. That is why
    // the start is taken from the node just added, or from the break before it, and not from
    // FirstNode.
    OutReset(Context(), kSelectOutput, 0);
    if (endsWithBreak) AddRecord(Text("[<br clear=\"all\"/>]"));
    RecordNode* first = AddRecord(HostRecord(163, 40));
    AddRecord(HostRecord(165, 4));
    Context()->Writer.CurrentRecord = endsWithBreak ? first->Prev : first;
    EXPECT_EQ(PrXMLStr(Context(), 0, 1, kRenderWhole), NOERROR);
    const std::string out = Output();
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // rest of the table markup open.
    EXPECT_EQ(out.rfind(endsWithBreak ? "<br clear=\"all\"/><table" : "<br /><table", 0), 0u) << out;
  }
}

TEST_F(RecordRendererTest, CellBorderRulesInThePrescan) {
  Context()->Options.CSSBorders = true;
  // The border byte holds two bits per side: 0x06 is left 2 and right 1. With flag 0x02 the widths
  // come from the word instead, four bits per side: 0x1234 is bottom 1, top 2, right 3, left 4.
  // Keys run top, right, bottom, left, giving 0102 and 2314, while the rule text names left before
  // right.
  struct Case {
    BYTE border, flags;
    WORD wide;
    const char* rule;
  } cases[] = {
      {0x55, 0, 0, "td.brdr1111 {border:1px solid black"},
      {0x00, 0, 0, "td.brdr0000 {border:none; "},
      {0x06, 0, 0, "td.brdr0102 {border-top:none; border-left:2px solid black; border-right: 1px solid black; "
                   "border-bottom:none"},
      {0, 0x02, 0x1234, "td.brdr2314 {border-top:2px solid black; border-left:4px solid black; "
                        "border-right: 3px solid black; border-bottom: 1px solid black"},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> cell = HostRecord(164, 18);
    cell[10] = c.border;
    cell[11] = c.flags;
    Put16(&cell, 12, c.wide);
    AddRecord(cell);
    AddRecord(cell);  // the same key is kept once
  }
  Context()->Writer.CurrentRecord = Records()->FirstNode;
  // Calls the frame writer alone because a whole render releases the tables before they could be
  // inspected. The rules must stand in the order in which their keys first appeared, four from
  // eight cells.
  WriteDocumentFrame(Context());
  const RendererState& f = Context()->Writer.Frame;
  ASSERT_EQ(f.BorderRuleCount, 4);
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(f.BorderRules[i].Rule, cases[i].rule);
  ReleaseDocumentTables(Context());
  EXPECT_EQ(f.BorderRuleCount, 0);
}

// A cell's border key is its four widths as "%d%d%d%d", or "%d_%d_%d_%d"
// when one is above 9: every width a cell can give, and widths no cell
// gives, cut to a short key buffer as the format cuts them.
TEST_F(RecordRendererTest, BorderKeysAreTheirWidthsFormatted) {
  // The reference result: one byte of the buffer belongs to the terminator, so size 5 cuts
  // "1_10_0_0" to "1_10" and size 1 leaves an empty string.
  auto expected = [](const table::CellBorders& w, std::size_t size) {
    const bool wide = w.Top > 9 || w.Right > 9 || w.Bottom > 9 || w.Left > 9;
    char text[64];
    std::snprintf(text, sizeof text, wide ? "%d_%d_%d_%d" : "%d%d%d%d", w.Top, w.Right, w.Bottom, w.Left);
    return std::string(text).substr(0, size - 1);
  };
  std::vector<table::CellBorders> widths;
  // Four bits of k per side cover widths 0 to 15 in all combinations: 0x2314 gives 2, 3, 1, 4 and
  // the key "2314", while 0x1A00 contains a 10 and gives "1_10_0_0".
  for (int k = 0; k < 0x10000; ++k) widths.push_back({k >> 12, k >> 8 & 15, k >> 4 & 15, k & 15});
  widths.push_back({99, 10, 0, 99});
  widths.push_back({100, 1, 2, 3});
  widths.push_back({-1, 0, 7, 12});
  for (const table::CellBorders& w : widths) {
    for (std::size_t size : {std::size_t{kBorderKeySize}, std::size_t{64}, std::size_t{5}, std::size_t{1}}) {
      char key[64];
      // The filler is not zero, so the terminator has to come from ComposeBorderKey itself.
      std::memset(key, 'x', sizeof key);
      ComposeBorderKey(w, key, size);
      // ASSERT stops at the first mismatch; with over 262000 comparisons, one fault could
      // otherwise flood the log.
      ASSERT_EQ(std::string(key), expected(w, size))
          << w.Top << " " << w.Right << " " << w.Bottom << " " << w.Left << " in " << size;
    }
  }
}

TEST_F(RecordRendererTest, PlainText) {
  Context()->Options.OutputLanguage = kLanguagePlain;
  Context()->Options.NewlineOnParagraph = 1;
  // A tab becomes a fixed number of spaces, not a move to the next column stop: five follow the
  // "a". Plain text has no document frame, and here even the first paragraph record gives a line
  // end.
  Context()->Options.TabWidth = 5;
  AddRecord(Text("a\tb"));
  AddRecord(kParagraph);
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(Output(), "a     b\r\n");

  struct Case {
    WORD tabs;
    std::string text;
    const char* expected;
  } cases[] = {
      {3, std::string("x\ty\0z", 5), "x   y\r\nz"},
      {0, "\t\xFF.", "  ."},
  };
  for (const Case& c : cases) {
    ResetRecords();
    OutReset(Context(), kSelectOutput, 0);
    Context()->Options.TabWidth = c.tabs;
    AddRecord(Text(c.text));
    EXPECT_EQ(Render(), NOERROR);
    EXPECT_EQ(Output(), c.expected);
  }
}

TEST_F(RecordRendererTest, PlainTextCaptionsOfGraphics) {
  Context()->Options.OutputLanguage = kLanguagePlain;
  AddRecord(Text("see "));
  AddRecord(HostRecord(153, 30));
  // The caption's length word is at offset 4 and its text starts at byte 32. Of the nine
  // characters the hyphen and the exclamation mark are dropped and 0xFF becomes a space, leaving
  // "A pic1 " between the brackets.
  std::vector<BYTE> caption = HostRecord(0xFFCA, 32 + 9);
  Put16(&caption, 4, 9);
  std::memcpy(caption.data() + 32, "A pic-1\xFF!", 9);
  AddRecord(caption);
  EXPECT_EQ(Render(), NOERROR);
  EXPECT_EQ(Output(), "see [A pic1 ]");
}

} // namespace
