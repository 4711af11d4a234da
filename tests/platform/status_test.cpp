// Status texts and their cut at the caller's length.
#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Checks how OSLoadString turns a status into text in the caller's buffer and returns the text's
// length without its terminator. Known codes, a code with a flag bit set and an unknown code are
// tried first, then the cut at various buffer lengths, and last which status numbers pass through
// ERR unchanged.
TEST(StatusText, KnownCodesHaveTextsAndFlagBitsAreIgnored) {
  char buf[200];
  struct Case {
    STATUS status;
    const char* text;
  } cases[] = {
      {nnstatus::kNotFound, "Entry not found"},
      {static_cast<STATUS>(nnstatus::kNotFound | 0x4000), "Entry not found"},
      {nnstatus::kNoMemory, "Insufficient memory"},
      {nnstatus::kEngineBadArgument, "Null or invalid argument"},
      {nnstatus::kEngineCsvCellCut, "CSV cell cut at its limit"},
      {4321, "Unknown error (4321)"},
  };
  for (const Case& c : cases) {
    WORD n = OSLoadString(NULLHANDLE, c.status, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text) << c.status;
    EXPECT_EQ(n, std::strlen(c.text));
  }
}

TEST(StatusText, CutAtEveryGivenLengthAndTerminated) {
  const std::string full = "Databases must not be the same or replicas";
  for (WORD len : {WORD(1), WORD(2), WORD(10), WORD(200), WORD(512), WORD(1000), WORD(1024)}) {
    char buf[1100];
    std::memset(buf, 'x', sizeof buf);
    WORD n = OSLoadString(NULLHANDLE, nnstatus::kSameDatabase, buf, len);
    // One byte goes to the terminator: length 10 leaves the nine characters "Databases", length 1
    // an empty string.
    std::string expect = full.substr(0, len - 1);
    EXPECT_EQ(std::string(buf), expect) << len;
    EXPECT_EQ(n, expect.size());
    // The buffer is larger than the longest length tried, 1024, so this index always lies inside
    // it.
    EXPECT_EQ(buf[len], 'x') << "wrote past the given length " << len;
  }
  EXPECT_EQ(OSLoadString(NULLHANDLE, nnstatus::kNotFound, nullptr, 10), 0);
  char one[1] = {'x'};
  // With length 0 there is no room even for a terminator, so the byte must stay as it was.
  EXPECT_EQ(OSLoadString(NULLHANDLE, nnstatus::kNotFound, one, 0), 0);
  EXPECT_EQ(one[0], 'x');
}

TEST(StatusText, EngineNumbersDoNotFitFourteenBits) {
  EXPECT_NE(ERR(nnstatus::kEngineOpenFailed), nnstatus::kEngineOpenFailed);
  EXPECT_EQ(ERR(nnstatus::kRenderingSkipped), nnstatus::kRenderingSkipped);
}
