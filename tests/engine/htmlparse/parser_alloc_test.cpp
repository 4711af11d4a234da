// The parser's allocator and byte-string routines.
#include "htmlparse/parser_alloc.h"

#include "htmlparse/parser_settings.h"
#include "htmlparse/tag_dictionary.h"
#include "htmlparse/entity_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Checks the memory and byte-string routines the parser rests on: bounded and unbounded copies,
// comparisons with and without case, and a failed allocation. The first two tests need just
// literals and a local buffer. The last loads the parser tables, makes chosen allocations fail
// through a hook, and checks that the tables still answer before it releases them.
TEST(ParserAlloc, CopiesAndDuplicates) {
  EXPECT_EQ(ParserStrDup(nullptr), nullptr);
  ParserFree(nullptr);
  EXPECT_EQ(ParserStrNDup("abc", -1), nullptr);
  EXPECT_EQ(ParserStrNDup(nullptr, 3), nullptr);
  struct Case {
    int n;
    const char* expected;
  };
  // n is an upper limit: 10 stops at the terminator of "abc", and 0 still gives an allocated empty
  // string that has to be freed.
  for (Case c : {Case{0, ""}, Case{2, "ab"}, Case{3, "abc"}, Case{10, "abc"}}) {
    char* copy = ParserStrNDup("abc", c.n);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, c.expected) << c.n;
    ParserFree(copy);
  }
  // n < 0 copies the whole text with its terminator; n >= 0 exactly n
  // bytes and no terminator.
  char dest[8];
  std::memset(dest, 'x', sizeof dest);
  ParserStrNCpy(dest, "abc", -1);
  // The length 5 is given because the text holds a zero byte; the x after it shows that the copy
  // wrote four bytes and stopped.
  EXPECT_EQ(std::string(dest, 5), std::string("abc\0x", 5));
  std::memset(dest, 'x', sizeof dest);
  ParserStrNCpy(dest, "abc", 2);
  EXPECT_EQ(std::string(dest, 4), "abxx");
  // A null on either side copies nothing, so dest still holds "abxx" from the call before.
  ParserStrNCpy(nullptr, "abc", 2);
  ParserStrNCpy(dest, nullptr, 2);
  EXPECT_EQ(std::string(dest, 4), "abxx");
}

TEST(ParserAlloc, Comparisons) {
  struct Case {
    const char* a;
    const char* b;
    int cmp;
    int caseCmp;
  };
  const Case cases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "abd", -1, -1},
      {"ABC", "abc", -1, 0},
      {"\x80", "A", -1, -1},  // bytes are signed: 0x80 sorts before the letters
      {"ab", "abc", -1, -1},
      {"Zeta", "alpha", -1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParserStrCmp(c.a, c.b), c.cmp) << c.a << " " << c.b;
    // The reversed call must give the exact negative, so results are -1, 0 or 1 and not a byte
    // difference.
    EXPECT_EQ(ParserStrCmp(c.b, c.a), -c.cmp) << c.a << " " << c.b;
    EXPECT_EQ(ParserStrCaseCmp(c.a, c.b), c.caseCmp) << c.a << " " << c.b;
  }
  EXPECT_EQ(ParserStrNCmp("abcx", "abcy", 3), 0);
  // 11 is the length of "javascript:", so the x behind it is not compared.
  EXPECT_EQ(ParserStrNCaseCmp("JavaScript:x", "javascript:", 11), 0);
  EXPECT_EQ(ParserStrContainsNoCase("text/JavaScript", "javascript"), 1);
  EXPECT_EQ(ParserStrContainsNoCase("vbscript", "javascript"), 0);
  EXPECT_EQ(ParserStrContainsNoCase(nullptr, "x"), 0);
}

TEST(ParserAlloc, FailureReportsAndFreesNothing) {
  LoadParserTables();
  testing::internal::CaptureStderr();
  FailNextParserAllocations(1);
  // Taken just before the failing call, so failures counted by earlier tests don't matter.
  std::uint32_t before = ParserAllocationFailures();
  EXPECT_EQ(ParserAlloc(16), nullptr);
  EXPECT_EQ(ParserAllocationFailures(), before + 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Fatal error: Out of memory!\n");
  // The dictionaries a parse may still be using keep answering.
  EXPECT_NE(LookupTag("p"), nullptr);
  EXPECT_NE(LookupAttribute("href"), nullptr);
  EXPECT_EQ(EntityCodeForName("&eacute;"), 233u);
  EXPECT_NE(FindParserOption("wrap"), nullptr);
  // The hook skips as asked, then fails, then lets allocations through.
  FailNextParserAllocations(1, 1);
  testing::internal::CaptureStderr();
  void* first = ParserAlloc(4);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(ParserStrDup("x"), nullptr);
  char* third = ParserStrDup("y");
  EXPECT_NE(third, nullptr);
  testing::internal::GetCapturedStderr();
  // grown takes the place of first, which must not be used or freed after this.
  void* grown = ParserRealloc(first, 64);
  EXPECT_NE(grown, nullptr);
  ParserFree(grown);
  ParserFree(third);
  ReleaseParserTables();
}
