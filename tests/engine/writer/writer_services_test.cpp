// Pass-through HTML, line breaks and blank paragraphs.
#include "engine/writer/writer_fixture.h"

#include "writer/writer_services.h"

#include <cstdio>

namespace {

using nntest::FramingRecord;
using nntest::HostRecord;
using nntest::Put16;
using nntest::WriterTest;

// The tests build record lists by hand, run one writer service over them and compare the output
// buffer and the writer state afterwards. Text makes a record whose characters start after an
// eight-byte header, under either of the text signatures used here. Pass-through copying starts
// from the writer's current record, so that is set before each call and checked after it. Output
// accumulates between calls, which is why the buffer is reset wherever a test makes a fresh
// comparison.
std::vector<BYTE> Text(const std::string& text, WORD signature = 0xFF85) {
  std::vector<BYTE> b = HostRecord(signature, 8 + text.size());
  std::memcpy(b.data() + 8, text.data(), text.size());
  return b;
}

class WriterServicesTest : public WriterTest {};

TEST_F(WriterServicesTest, LineBreaks) {
  struct Case {
    WORD language;
    DWORD mainFlags;
    DWORD pending;
    int clear, thin;
    const char* expected;
  } cases[] = {
      {kLanguageHtml, 0, 0, 0, 0, "<br>"},
      {kLanguageXhtml, 0, 0, 0, 0, "<br />"},
      {kLanguageHtml, 0, 0, 0, 1, "<br style=\"line-height:1px;\">"},
      {kLanguageXhtml, 0, 0, 1, 1, "<br style=\"line-height:1px;\" />"},  // nothing pending
      {kLanguageXhtml, 0, 1, 1, 1, "<br style=\"clear:both;line-height:1px;\"/>"},
      {kLanguageHtml, 0, 1, 1, 0, "<br style=\"clear:both;\">"},
      {kLanguageHtml, kMainBreakAsAttribute, 1, 1, 0, "<br clear=\"all\">"},
      {kLanguageXhtml, kMainBreakAsAttribute, 1, 1, 1, "<br clear=\"all\"/>"},
  };
  for (const Case& c : cases) {
    Context()->Options.OutputLanguage = c.language;
    Context()->Options.MainFlags = c.mainFlags;
    // The clear argument counts only while a clear is pending; with nothing pending the break
    // comes out as if it had not been asked for. In attribute form the thin style is left out, as
    // the last case shows.
    Context()->Writer.PendingClear = c.pending;
    OutReset(Context(), kSelectOutput, 0);
    char* at = WriteLineBreak(Context(), c.clear, c.thin);
    EXPECT_EQ(Output(), c.expected);
    // The returned pointer is the end of the text written, where a caller can go on writing.
    EXPECT_EQ(at, Context()->Render.OutputBuffer + Output().size());
  }

  // A clearing break is written once, and counted when asked.
  Context()->Options.OutputLanguage = kLanguageXhtml;
  // The last case left the attribute flag set, so it is cleared to get the style form back.
  Context()->Options.MainFlags = 0;
  Context()->Writer.PendingClear = 1;
  Context()->Writer.CountClearingBreaks = 1;
  OutReset(Context(), kSelectOutput, 0);
  WriteLineBreak(Context(), 1, 1);
  // The first call used up the pending clear. The same arguments now give a plain thin break, and
  // the count stays at 1.
  WriteLineBreak(Context(), 1, 1);
  EXPECT_EQ(Output(), "<br style=\"clear:both;line-height:1px;\"/><br style=\"line-height:1px;\" />");
  EXPECT_EQ(Context()->Writer.ClearingBreaks, 1u);
}

TEST_F(WriterServicesTest, BlankParagraphs) {
  struct Case {
    const char* name;
    std::vector<std::vector<BYTE>> records;
    // Text of blanks and tabs, colour records and style references keep a paragraph blank. A
    // visible character or a graphic does not, nor does a BEGIN record that frames something other
    // than text.
    int blank;
  } cases[] = {
      {"blanks and tabs around a colour record",
       {Text(" \t "), HostRecord(0xFFC3, 10), Text("\t\t"), HostRecord(129, 2)}, 1},
      {"a graphic among them", {Text("  "), HostRecord(0x99, 20), Text(" ")}, 0},
      {"a letter", {Text("  x")}, 0},
      {"style reference first", {HostRecord(131, 4), Text(" "), HostRecord(131, 4)}, 1},
      {"framed text", {FramingRecord(221, 0xFF85), Text(" "), FramingRecord(222, 0xFF85)}, 1},
      {"framed other", {FramingRecord(221, 0xFFA9), Text(" ")}, 0},
      {"an empty text run", {Text("", 0xFFE4)}, 1},
      {"end of the list", {HostRecord(210, 6)}, 1},
  };
  for (const Case& c : cases) {
    ResetRecords();
    for (const auto& r : c.records) AddRecord(r);
    EXPECT_EQ(IsBlankParagraph(Records()->FirstNode), c.blank) << c.name;
  }
  // No record at all counts as blank, so callers may pass the end of a list.
  EXPECT_EQ(IsBlankParagraph(nullptr), 1);
}

TEST_F(WriterServicesTest, PassthroughHtmlIsCopiedAsItStands) {
  Context()->Options.NewlineOnParagraph = 1;
  RecordNode* begin = AddRecord(HostRecord(0xFFCC, 4));
  // The length is given because the text holds a NUL: 10 bytes of markup, the NUL and the x make
  // 12. The NUL comes out as CR LF and the ampersand is not escaped.
  AddRecord(Text(std::string("<b>a&b</b>\0x", 12)));
  AddRecord(HostRecord(129, 2));
  AddRecord(Text("<i>", 0xFFE4));
  RecordNode* end = AddRecord(HostRecord(0xFFCD, 4));
  AddRecord(Text("after"));
  Context()->Writer.CurrentRecord = begin;
  EXPECT_EQ(ProcessXMLPassthru(Context()), NOERROR);
  EXPECT_EQ(Output(), "<b>a&b</b>\r\nx\r\n<i>");
  // The copy stops on the end record itself, not behind it, and the text "after" stays out.
  EXPECT_EQ(Context()->Writer.CurrentRecord, end);

  // The rendering range ends the copy early.
  OutReset(Context(), kSelectOutput, 0);
  Context()->Writer.CurrentRecord = begin;
  // The last record of the range is included: its text is copied and it becomes the current one,
  // though the end record has not been reached.
  Context()->Writer.LastRecord = begin->Next;
  ProcessXMLPassthru(Context());
  EXPECT_EQ(Output(), "<b>a&b</b>\r\nx");
  EXPECT_EQ(Context()->Writer.CurrentRecord, begin->Next);

  // Past the flush threshold with no target the text stays for the caller.
  OutReset(Context(), kSelectOutput, 0);
  // The 18 bytes of output pass this threshold of 8, yet nothing may be dropped when there is no
  // stream to take them.
  Context()->Options.EventChunkSize = 8;
  Context()->Writer.CurrentRecord = begin;
  Context()->Writer.LastRecord = nullptr;
  ProcessXMLPassthru(Context());
  EXPECT_EQ(Output(), "<b>a&b</b>\r\nx\r\n<i>");
}

TEST_F(WriterServicesTest, LongPassthroughIsFlushedAndAnOpenLinkCompleted) {
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  Context()->Render.OutputStream = stream;
  Context()->Options.EventChunkSize = 80;
  // These 21 characters and the 60 of the first record make 81, just past the chunk size of 80.
  // The flush therefore falls between the two text records.
  OutAppend(Context(), kSelectOutput, "<a href=\"http://x.org");
  TextRunState& text = Context()->Writer.Text;
  text.AutoLinkPending = 1;
  // The pending link stands for an anchor whose address is still open. It has to be closed before
  // the flush, with its 12-character address repeated as the link text.
  std::strcpy(text.AutoLink, "http://x.org");
  text.AutoLinkLength = 12;
  RecordNode* begin = AddRecord(HostRecord(0xFFCC, 4));
  AddRecord(Text(std::string(60, 'p')));
  AddRecord(Text("tail"));
  AddRecord(HostRecord(0xFFCD, 4));
  Context()->Writer.CurrentRecord = begin;
  EXPECT_EQ(ProcessXMLPassthru(Context()), NOERROR);
  EXPECT_EQ(Output(), "tail");  // the first part went to the stream
  EXPECT_EQ(text.AutoLinkPending, 0u);
  // The stream position after the writes is the number of bytes sent, so it is read before the
  // rewind.
  std::string sent(static_cast<std::size_t>(std::ftell(stream)), '\0');
  std::rewind(stream);
  ASSERT_EQ(std::fread(sent.data(), 1, sent.size(), stream), sent.size());
  EXPECT_EQ(sent, "<a href=\"http://x.org" + std::string(60, 'p') + "\">http://x.org</a>");
  std::fclose(stream);
  // The context outlives the closed stream, so it must not keep pointing to it.
  Context()->Render.OutputStream = nullptr;
}

} // namespace
