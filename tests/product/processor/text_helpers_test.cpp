// Product-layer text and identifier helpers: tables of inputs and results.
#include "processor/id_text.h"
#include "processor/text_helpers.h"

#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace {

TEST(FindTextNoCaseTest, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    long offset;  // -1: null
  } cases[] = {
      {"nServer", "SER", 1},
      {"nserver", "nSERVER", 0},
      {"router", "routers", -1},  // longer than the text
      {"abc", "", 0},             // empty pattern at the start
      {"", "", -1},               // but not in an empty text
      {"", "a", -1},
      {"nlnotes.exe", "LNOTES", 1},
      {"abcab", "cab", 2},
      {"\xE4X", "\xC4x", -1},     // bytes above ASCII are not folded
      {nullptr, "a", -1},
      {"a", nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " / " + (c.pattern ? c.pattern : "(null)"));
    const char* hit = FindTextNoCase(c.text, c.pattern);
    if (c.offset < 0) {
      EXPECT_EQ(hit, nullptr);
    } else {
      EXPECT_EQ(hit, c.text + c.offset);
    }
  }
}

TEST(FileNamePartTest, BothSeparators) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"c:\\server\\bin/nrouter.exe", "nrouter.exe"},
      {"/opt/x\\y/server", "server"},
      {"/opt/x/y\\nserver", "nserver"},
      {"plain", "plain"},
      {"dir/", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(FileNamePart(c.path), c.name) << c.path;
  EXPECT_EQ(FileNamePart(nullptr), nullptr);
}

TEST(CaseTextTest, AsciiOnlyAndMultiByteCharactersUntouched) {
  // 0x14 starts a three-byte character whose bytes must stay as they are.
  char text[] = "ab\x14" "ab" "c\x82z";
  UpperCaseText(text);
  EXPECT_STREQ(text, "AB\x14" "ab" "C\x82Z");
  UpperCaseText(nullptr);

  char lower[] = "NRouter\x14" "AB" "C\x82Z";
  LowerCaseText(lower);
  EXPECT_STREQ(lower, "nrouter\x14" "AB" "c\x82z");
  LowerCaseText(nullptr);
}

TEST(IdTextTest, Forms) {
  char out[kId64ColonTextSize];
  FormatId64(Id64FromWords(0x1234, 0xABCD), out);
  EXPECT_STREQ(out, "0000ABCD00001234");
  FormatId64Colon(Id64FromWords(0x1234, 0xabcd), out);
  EXPECT_STREQ(out, "0000ABCD:00001234");

  struct Case {
    DWORD words[4];
    bool noteIdForm;
    bool skipEmpty;
    int result;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0}, true, false, 1, "OF00000000:00000000-ON00000000:00000000"},
      {{0, 0, 0, 0}, true, true, 0, ""},
      {{0, 0, 0, 0}, false, true, 0, ""},
      {{0, 0, 0, 0}, false, false, 1, "00000000000000000000000000000000"},
      {{0x89abcdef, 0x01234567, 0xdeadbeef, 0xfeedface}, true, true, 1, "OF01234567:89ABCDEF-ONFEEDFACE:DEADBEEF"},
      {{0x89abcdef, 0x01234567, 0xdeadbeef, 0xfeedface}, false, false, 1, "0123456789ABCDEFFEEDFACEDEADBEEF"},
      {{0, 0, 0, 1}, false, true, 1, "00000000000000000000000100000000"},
  };
  for (const Case& c : cases) {
    char pair[kIdPairTextSize];
    std::memset(pair, 'x', sizeof pair);
    EXPECT_EQ(FormatIdPair(c.words, pair, sizeof pair, c.noteIdForm, c.skipEmpty), c.result);
    EXPECT_STREQ(pair, c.text);
  }

  // A UNID of the platform formats as its own text form does.
  UNID unid = {{{0x89abcdef, 0x01234567}}, {{0xdeadbeef, 0xfeedface}}};
  char pair[kIdPairTextSize];
  ASSERT_EQ(FormatIdPair(&unid, pair, sizeof pair, false, false), 1);
  EXPECT_STREQ(pair, "0123456789ABCDEFFEEDFACEDEADBEEF");

  // Null arguments and short outputs write nothing past the output.
  DWORD words[4] = {1, 2, 3, 4};
  EXPECT_EQ(FormatIdPair(nullptr, pair, sizeof pair, true, false), 0);
  EXPECT_STREQ(pair, "");
  EXPECT_EQ(FormatIdPair(words, nullptr, 40, true, false), 0);
  char shortOut[kIdPairTextSize];
  std::memset(shortOut, 'x', sizeof shortOut);
  EXPECT_EQ(FormatIdPair(words, shortOut, kIdPairTextSize - 1, true, false), 0);
  EXPECT_STREQ(shortOut, "");
  EXPECT_EQ(shortOut[1], 'x');
  EXPECT_EQ(FormatIdPair(words, shortOut, 32, false, false), 0);
}

TEST(GetModuleNameTest, RunningProgramOrNothing) {
  char expected[4096];
  ssize_t n = ::readlink("/proc/self/exe", expected, sizeof expected - 1);
  ASSERT_GT(n, 0);
  expected[n] = '\0';
  char buffer[4096];
  EXPECT_EQ(GetModuleName(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, expected);
  // Exactly the room for the path and its terminator.
  EXPECT_EQ(GetModuleName(buffer, static_cast<WORD>(n + 1)), 1);
  EXPECT_STREQ(buffer, expected);
  // One byte short: nothing, and an empty buffer rather than a cut path.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GetModuleName(buffer, static_cast<WORD>(n)), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(GetModuleName(nullptr, 10), 0);
}

TEST(CopyTextBoundedTest, CutsOnCharacterBoundaries) {
  struct Case {
    const char* text;
    std::size_t capacity;
    const char* kept;
  } cases[] = {
      {"abcdef", 4, "abc"},
      {"ab\x01\x81z", 4, "ab"},       // a two-byte character is not split
      {"ab\x01\x81z", 5, "ab\x01\x81"},
      {"a\x14\x30\x42z", 4, "a"},     // nor a three-byte one
      {"a\x14\x30\x42z", 5, "a\x14\x30\x42"},
      {"", 3, ""},
      {nullptr, 3, ""},
  };
  for (const Case& c : cases) {
    char area[8];
    std::memset(area, 'x', sizeof area);
    CopyTextBounded(area, c.capacity, c.text);
    EXPECT_STREQ(area, c.kept);
    EXPECT_EQ(area[c.capacity], 'x');  // nothing written past the capacity
  }
  char fixed[4];
  EXPECT_EQ(CopyFixedText(fixed, "longer"), 3u);
  EXPECT_STREQ(fixed, "lon");
}

class LogSafeTextTest : public nntest::DataDirTest {};

TEST_F(LogSafeTextTest, ControlBytesBecomeBlanks) {
  struct Case {
    const char* text;
    std::size_t capacity;
    const char* safe;
  } cases[] = {
      {"Subject\r\nx", 64, "Subject  x"},
      {"tab\there\x7F", 64, "tab here "},
      {"a\x14\x0A\x0Dz", 64, "a z"},         // a three-byte character carrying CR LF
      {"a\x01\x81z", 64, "a\x01\x81z"},      // a plain two-byte character stays
      {"a\x01\x81z", 3, "a"},                // cut on its boundary
      {"abcdef", 4, "abc"},
      {nullptr, 8, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_STREQ(LogSafeText(c.text, out, c.capacity), c.safe);
  }

  // A crafted subject gives one log line.
  char out[kLogSafeTextSize];
  std::string before = Log();
  AddInLogMessageText("Plenthorn Journal: Subject '%s'", 0, LogSafeText("Hi\r\nPlenthorn Journal: forged\r\nx", out, sizeof out));
  std::string line = Log().substr(before.size());
  EXPECT_EQ(line, "Plenthorn Journal: Subject 'Hi  Plenthorn Journal: forged  x'\n");
}

// Note text is in the platform's set; its log copy is UTF-8, controls
// (also those the translation brings out) blanks, cut on a whole character.
TEST_F(LogSafeTextTest, NoteTextBecomesUtf8) {
  struct Case {
    std::string utf8;  // what the note holds, as UTF-8
    std::size_t capacity;
    const char* safe;
  } cases[] = {
      {"Caf\u00e9 \u2014 \u20ac5", 64, "Caf\u00e9 \u2014 \u20ac5"},
      {"\u65e5\u672c\r\nZKJrnProc: forged", 64, "\u65e5\u672c  ZKJrnProc: forged"},
      {"a\u0085b\tc", 64, "a b c"},
      {"Caf\u00e9", 5, "Caf"},  // "\u00e9" is two bytes: it does not fit after "Caf"
      {"Caf\u00e9", 6, "Caf\u00e9"},
  };
  for (const Case& c : cases) {
    const std::string stored = nn::Utf8ToLmbcs(c.utf8);
    char out[64];
    EXPECT_STREQ(LogSafeNoteText(stored.c_str(), out, c.capacity), c.safe) << c.utf8;
  }
  char out[8] = "x";
  EXPECT_STREQ(LogSafeNoteText(nullptr, out, sizeof out), "");
}

} // namespace
