// FindTextInRun: case, whole words, wildcards with "?" and "*", literal
// wildcard characters, and LMBCS characters of more than one byte.
#include "htmlimport/text_search.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SearchCase {
  const char* text;
  const char* pattern;
  TextSearchSwitches switches;
  long offset;
  WORD length;  // checked when offset >= 0
};

constexpr TextSearchSwitches kPlain{false, false, true, false, false};
constexpr TextSearchSwitches kCase{false, true, true, false, false};
constexpr TextSearchSwitches kWords{false, false, true, true, false};
constexpr TextSearchSwitches kWild{true, false, true, false, false};
constexpr TextSearchSwitches kWildWords{true, false, true, true, false};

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
  EXPECT_EQ(at, 1);
  EXPECT_EQ(length, text.size() - 1);
  TextSearchSwitches accent{false, false, true, false, false};
  EXPECT_EQ(FindTextInRun(reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<WORD>(text.size()),
                          reinterpret_cast<const BYTE*>(pattern.data()), 2, accent, &length,
                          NLS_current_info()),
            -1);
}

} // namespace
