// FindTextInRun: case, whole words, wildcards with "?" and "*", literal
// wildcard characters, and LMBCS characters of more than one byte.
// ReplaceTextInRun: every match replaced, results longer than any fixed
// area, and the copy of the last match cut on a character boundary.
#include "htmlimport/text_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// An offset of -1 marks a row that expects no match, and the length is then not compared, so its 0
// is only filler.
struct SearchCase {
  const char* text;
  const char* pattern;
  TextSearchSwitches switches;
  long offset;
  WORD length;  // checked when offset >= 0
};

// These are set by position, so a field added or moved in TextSearchSwitches would change their
// meaning without an error. The rows below show the first as wildcards, the second as case and the
// fourth as whole words; the multi-byte test varies the third, accents. The fifth stays off
// throughout.
constexpr TextSearchSwitches kPlain{false, false, true, false, false};
constexpr TextSearchSwitches kCase{false, true, true, false, false};
constexpr TextSearchSwitches kWords{false, false, true, true, false};
constexpr TextSearchSwitches kWild{true, false, true, false, false};
constexpr TextSearchSwitches kWildWords{true, false, true, true, false};

// With whole words on, "cab ab" passes over the hit at 1, since c stands before it, and gives 4. A
// star takes as little as completes the match: "a*d" in "xabcdd" ends at the first d, bytes 1 to
// 4. It goes on when the end is refused: "*b" in "abx ab" can't stop at byte 1, where x follows,
// so it runs to byte 5 and gives length 6. A star at the end of the pattern takes the rest of the
// run.
const SearchCase kCases[] = {
    {"", "a", kPlain, -1, 0},
    {"abc", "", kPlain, -1, 0},
    {"ab", "abc", kPlain, -1, 0},
    {"xAbx", "ab", kPlain, 1, 2},
    {"xAbx", "ab", kCase, -1, 0},
    {"ab cd", "ab", kWords, 0, 2},
    {"abc", "ab", kWords, -1, 0},
    {"cab", "ab", kWords, -1, 0},
    {"x ab", "ab", kWords, 2, 2},
    {"cab ab", "ab", kWords, 4, 2},
    {"abc", "a?c", kWild, 0, 3},
    {"abc", "a?c", kPlain, -1, 0},
    {"xa?c", "a?c", kPlain, 1, 3},
    {"xxabcd", "a*", kWild, 2, 4},
    {"xabcdd", "a*d", kWild, 1, 4},
    {"xabcdd", "A*D", kWild, 1, 4},
    {"ab abx", "a*b", kWildWords, 0, 2},
    {"abx ab", "*b", kWildWords, 0, 6},
    {"abc", "a*z", kWild, -1, 0},
    {"a*c", "a*c", kPlain, 0, 3},
};

TEST(FindTextInRun, Cases) {
  for (const SearchCase& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    // Starts at a value no row expects, so a match that leaves the length unset fails.
    WORD length = 0xFFFF;
    long at = FindTextInRun(reinterpret_cast<const BYTE*>(c.text),
                            static_cast<WORD>(std::string(c.text).size()),
                            reinterpret_cast<const BYTE*>(c.pattern),
                            static_cast<WORD>(std::string(c.pattern).size()), c.switches, &length,
                            NLS_current_info());
    EXPECT_EQ(at, c.offset);
    if (c.offset >= 0) {
      EXPECT_EQ(length, c.length);
    }
  }
}

TEST(FindTextInRun, MultiByteCharactersMatchWhole) {
  // "x" then e-acute and "b" in LMBCS, searched without regard to accents.
  std::string text = nn::Utf8ToLmbcs("x\xC3\xA9" "b");
  std::string pattern = "eb";
  TextSearchSwitches noAccent{false, false, false, false, false};
  WORD length = 0;
  long at = FindTextInRun(reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<WORD>(text.size()),
                          reinterpret_cast<const BYTE*>(pattern.data()), 2, noAccent, &length,
                          NLS_current_info());
  // The length counts bytes of the text, not of the pattern, so it is everything after the x,
  // however many bytes the e-acute takes, and not the pattern's 2.
  EXPECT_EQ(at, 1);
  EXPECT_EQ(length, text.size() - 1);
  // Only the third switch differs from the search above: with accents significant, the plain e no
  // longer matches the e-acute.
  TextSearchSwitches accent{false, false, true, false, false};
  EXPECT_EQ(FindTextInRun(reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<WORD>(text.size()),
                          reinterpret_cast<const BYTE*>(pattern.data()), 2, accent, &length,
                          NLS_current_info()),
            -1);
}

struct ReplaceCase {
  // A std::string, unlike the other texts, because one row builds 5000 characters.
  std::string text;
  const char* search;
  const char* replacement;
  // When set, a replacement longer than the match is cut to the match's length: "XYZ" for "an"
  // goes in as "XY". A shorter one is not padded, so "X" stays "X".
  bool keepMatchLength;
  std::string expected;
};

TEST(ReplaceTextInRun, Cases) {
  const ReplaceCase cases[] = {
      {"banana", "a", "xy", false, "bxynxynxy"},
      {"banana", "a", "", false, "bnn"},
      {"banana", "z", "xy", false, "banana"},
      {"banana", "an", "XYZ", true, "bXYXYa"},
      // Never past the replacement, even when the match is longer.
      {"banana", "an", "X", true, "bXXa"},
      // Past any fixed result area: 5000 matches each grown by one byte.
      {std::string(5000, 'a'), "a", "xy", false, [] {
         // 5000 bytes in give 10 000 out.
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "xy";
         return s;
       }()},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12) + " / " + c.search + " / " + c.replacement);
    const TextReplacement r{reinterpret_cast<const BYTE*>(c.search), static_cast<WORD>(std::strlen(c.search)),
                            reinterpret_cast<const BYTE*>(c.replacement),
                            static_cast<WORD>(std::strlen(c.replacement)), c.keepMatchLength};
    std::string out;
    // Filled beforehand so that a search without a match can be seen to leave the buffer alone.
    char last[16] = "unchanged";
    const DWORD n = ReplaceTextInRun(reinterpret_cast<const BYTE*>(c.text.data()), static_cast<WORD>(c.text.size()),
                                     r, kPlain, NLS_current_info(), &out, last, sizeof last);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(n, c.expected.size());
    // A changed text stands for a match here. A row whose replacement equals its search text would
    // match and still take the other branch.
    if (c.expected != c.text) {
      // The buffer holds the text as it was matched. It equals the search string because the rows
      // spell both in the same case, though kPlain ignores case.
      EXPECT_EQ(std::string(last), std::string(c.search));
    } else {
      EXPECT_STREQ(last, "unchanged");
    }
  }
}

TEST(ReplaceTextInRun, LongMatchCopyIsCutOnACharacterBoundary) {
  // 2500 two-byte characters matched whole by a wildcard: the copy of the
  // match keeps whole characters within 4095 bytes.
  std::string text;
  for (int i = 0; i < 2500; ++i) text += nn::Utf8ToLmbcs("\xD0\x96");
  // The cut worked out below needs characters of exactly two bytes, so the test stops if the
  // encoding gives another size.
  ASSERT_EQ(text.size(), 5000u);
  const std::string first = nn::Utf8ToLmbcs("\xD0\x96");
  // The star runs to the end of the text, so the whole run is one match and the result is a single
  // "z".
  const std::string pattern = first + "*";
  const TextReplacement r{reinterpret_cast<const BYTE*>(pattern.data()), static_cast<WORD>(pattern.size()),
                          reinterpret_cast<const BYTE*>("z"), 1, false};
  std::string out;
  // Non-zero filling makes the measured length depend on the terminator the call writes; without
  // one it would run through to 4096.
  std::string last(4096, '\x01');
  ReplaceTextInRun(reinterpret_cast<const BYTE*>(text.data()), static_cast<WORD>(text.size()), r, kWild,
                   NLS_current_info(), &out, last.data(), 4096);
  EXPECT_EQ(out, "z");
  const std::size_t copied = std::strlen(last.c_str());
  // 4096 bytes less the terminator leave 4095, an odd number. 2047 whole characters fill 4094, and
  // the last byte stays unused rather than take half a character.
  EXPECT_EQ(copied, 4094u);
  EXPECT_EQ(last.compare(0, copied, text, 0, copied), 0);
}

} // namespace
