// The writers' output operations: selectors, appends, open and close tags,
// resets, bounds, and the font-size and blank-run helpers.
#include "engine/writer/writer_fixture.h"

#include <cstdint>
#include <cstdio>

namespace {

using nntest::WriterTest;

class OutputBufferTest : public WriterTest {};

TEST_F(OutputBufferTest, OpenAndCloseTags) {
  struct Case {
    WORD language;
    const char* name;
    const char* attributes;
    const char* style;
    int selfClosing;
    const char* expected;
  } cases[] = {
      {kLanguageHtml, "br", nullptr, nullptr, 1, "<br>"},
      {kLanguageXhtml, "br", nullptr, nullptr, 1, "<br/>"},
      {kLanguagePlain, "br", "", "", 1, "<br/>"},
      {kLanguageHtml, "div", "class=\"x\"", nullptr, 0, "<div class=\"x\">"},
      {kLanguageHtml, "div", "class=\"x\"", "color:red;", 0, "<div class=\"x\" style=\"color:red;\">"},
      {kLanguageXhtml, "img", nullptr, "width:1px;", 1, "<img style=\"width:1px;\"/>"},
      {kLanguageHtml, "", "class=\"x\"", nullptr, 0, ""},
      {kLanguageHtml, nullptr, nullptr, nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    Context()->Options.OutputLanguage = c.language;
    OutReset(Context(), kSelectOutput, 0);
    OutOpenTag(Context(), c.name, c.attributes, c.style, c.selfClosing);
    EXPECT_EQ(Output(), c.expected) << c.expected;
  }
  OutReset(Context(), kSelectOutput, 0);
  OutCloseTag(Context(), "");
  OutCloseTag(Context(), "p");
  EXPECT_EQ(Output(), "</p>");
}

TEST_F(OutputBufferTest, SelectorsAndWritePointers) {
  char* at = OutPrintf(Context(), kSelectOutput, "<p class=\"pabid%d\">", 7);
  EXPECT_EQ(Output(), "<p class=\"pabid7\">");
  EXPECT_EQ(at, Context()->Render.OutputBuffer + 18);
  EXPECT_EQ(Context()->Render.TextLength, 18);
  OutAppend(Context(), kSelectScratch1, "one");
  OutAppend(Context(), kSelectScratch2, "two");
  OutAppend(Context(), kSelectScratch1, "+");
  EXPECT_EQ(Scratch(1), "one+");
  EXPECT_EQ(Scratch(2), "two");

  // Text put at the pointer by other means is kept and passed over.
  char* end = OutWritePosition(Context(), kSelectOutput);
  std::strcpy(end, "raw");
  OutAppend(Context(), kSelectOutput, "!");
  EXPECT_EQ(Output(), "<p class=\"pabid7\">raw!");
  OutVPrintf(Context(), kSelectOutput, "%s", "tail");  // not advanced
  EXPECT_EQ(Output(), "<p class=\"pabid7\">raw!tail");
  OutAppendAtEnd(Context(), kSelectOutput, "?");
  EXPECT_EQ(Output(), "<p class=\"pabid7\">raw!tail?");

  // Unknown selectors change nothing; null texts do nothing.
  EXPECT_EQ(OutVPrintf(Context(), 7, "%s", "x"), 7);
  EXPECT_EQ(OutPrintf(Context(), 0, "x"), nullptr);
  OutAppend(Context(), kSelectOutput, nullptr);
  EXPECT_EQ(Output(), "<p class=\"pabid7\">raw!tail?");
}

TEST_F(OutputBufferTest, CopyAndReset) {
  OutAppend(Context(), kSelectScratch1, "abcdef");
  OutReset(Context(), kSelectScratch1, 0);  // empty, the rest kept
  EXPECT_EQ(Scratch(1), "");
  EXPECT_EQ(Context()->Render.ScratchText1[1], 'b');
  OutReset(Context(), kSelectScratch1, 6);
  EXPECT_EQ(Context()->Render.ScratchText1[1], '\0');

  // A scratch text emptied from any state: the next append starts it.
  struct ResetCase {
    const char* name;
    const char* put;     // text put at the start by other means
    std::ptrdiff_t at;   // write pointer's offset from the start
  } resets[] = {
      {"already empty", "", 0},
      {"text at the pointer", "left", 0},
      {"pointer after the text", "abc", 3},
      {"pointer outside the buffer", "abc", -1},
  };
  for (const ResetCase& r : resets) {
    for (WORD selector : {kSelectScratch1, kSelectScratch2}) {
      char* start = selector == kSelectScratch1 ? Context()->Render.ScratchText1 : Context()->Render.ScratchText2;
      char*& write = selector == kSelectScratch1 ? Context()->Writer.Scratch1Write : Context()->Writer.Scratch2Write;
      std::strcpy(start, r.put);
      write = r.at < 0 ? nullptr : start + r.at;
      EXPECT_EQ(OutReset(Context(), selector, 0), start) << r.name;
      EXPECT_EQ(write, start) << r.name;
      EXPECT_EQ(Scratch(selector), "") << r.name;
      OutAppend(Context(), selector, "new");
      EXPECT_EQ(Scratch(selector), "new") << r.name;
      OutReset(Context(), selector, 0);
    }
  }

  OutCopyN(Context(), kSelectScratch2, "xy", 4);
  EXPECT_EQ(std::string(Context()->Render.ScratchText2, 4), std::string("xy\0\0", 4));
  OutCopyN(Context(), kSelectScratch2, "longer", 3);  // no terminator added
  EXPECT_EQ(std::string(Context()->Render.ScratchText2, 4), std::string("lon\0", 4));
}

TEST_F(OutputBufferTest, WritesStayInsideTheirBuffers) {
  std::string big(kScratchTextSize - 1, 'a');
  OutAppend(Context(), kSelectScratch1, big.c_str());
  EXPECT_EQ(Scratch(1).size(), kScratchTextSize - 1);
  EXPECT_EQ(Context()->Writer.OverflowStatus, NOERROR);
  OutAppend(Context(), kSelectScratch1, "b");  // refused: no room for it
  OutPrintf(Context(), kSelectScratch1, "%d", 5);
  EXPECT_EQ(Scratch(1), big);
  EXPECT_EQ(Context()->Writer.OverflowStatus, nnstatus::kNoMemory);
  EXPECT_EQ(LogCount("do not fit the writer's buffer"), 1);

  // A text without terminator up to the end is cut to keep one.
  Context()->Render.ScratchText2[kScratchTextSize - 1] = 'z';
  std::memset(Context()->Render.ScratchText2, 'q', kScratchTextSize);
  OutAppend(Context(), kSelectScratch2, "");
  EXPECT_EQ(Scratch(2).size(), kScratchTextSize - 1);

  OutCopyN(Context(), kSelectScratch2, "abc", 8);  // at the last byte: nothing fits
  EXPECT_EQ(Scratch(2).size(), kScratchTextSize - 1);
}

TEST_F(OutputBufferTest, AFullOutputBufferIsDrainedFirst) {
  std::string big(kOutputSize - 10, 'a');
  OutAppend(Context(), kSelectOutput, big.c_str());
  // No target: the drain keeps the text, so the write is refused.
  OutAppend(Context(), kSelectOutput, "0123456789");
  EXPECT_EQ(Output(), big);
  EXPECT_EQ(Context()->Writer.OverflowStatus, nnstatus::kNoMemory);

  // With a stream the text leaves first and the write goes in.
  Context()->Writer.OverflowStatus = NOERROR;
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  Context()->Render.OutputStream = stream;
  OutAppend(Context(), kSelectOutput, "0123456789");
  EXPECT_EQ(Output(), "0123456789");
  EXPECT_EQ(Context()->Writer.OverflowStatus, NOERROR);
  EXPECT_EQ(std::ftell(stream), static_cast<long>(big.size()));
  std::fclose(stream);
  Context()->Render.OutputStream = nullptr;
}

// A main-buffer write pointer that lies outside the buffer (null, before
// it, on or past its end) is never read through: appends, the free space
// and the settled length start the text over at the buffer's start.
TEST_F(OutputBufferTest, StrayWritePointersStartTheTextOver) {
  char* const start = Context()->Render.OutputBuffer;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(start);
  char* const stray[] = {nullptr, reinterpret_cast<char*>(base - 1), reinterpret_cast<char*>(base + kOutputSize),
                         reinterpret_cast<char*>(base + kOutputSize + 100)};
  for (char* at : stray) {
    OutReset(Context(), kSelectOutput, 0);
    Context()->Render.WritePosition = at;
    OutAppend(Context(), kSelectOutput, "ab");
    EXPECT_EQ(Output(), "ab");
    EXPECT_EQ(Context()->Render.WritePosition, start + 2);

    Context()->Render.WritePosition = at;
    DWORD room = 0;
    EXPECT_EQ(OutFreeSpace(Context(), &room), start + 2);
    EXPECT_EQ(room, kOutputSize - 3);

    Context()->Render.WritePosition = at;
    DWORD length = 0;
    EXPECT_FALSE(SettledOutputLength(Context(), &length));
    EXPECT_EQ(OutSettledLength(Context()), 2u);
    EXPECT_EQ(Context()->Render.WritePosition, start + 2);
  }
}

TEST_F(OutputBufferTest, FontSizesAndBlankRuns) {
  struct Case {
    BYTE points;
    int size;
  } cases[] = {{0, 1}, {8, 1}, {9, 2}, {10, 2}, {12, 3}, {14, 4}, {15, 5}, {18, 5}, {19, 6}, {24, 6}, {25, 7}, {255, 7}};
  for (const Case& c : cases) EXPECT_EQ(HtmlFontSizeForPoints(Context(), c.points), c.size) << int{c.points};
  Context()->Options.FontSizeSteps[0] = 20;
  EXPECT_EQ(HtmlFontSizeForPoints(Context(), 12), 1);

  EXPECT_EQ(IsBlankRun(" \t ", 3), 1);
  EXPECT_EQ(IsBlankRun(" x ", 3), 0);
  EXPECT_EQ(IsBlankRun(" x ", 1), 1);
  EXPECT_EQ(IsBlankRun("x", 0), 1);
}

} // namespace
