// Short texts formatted as the C library formats them: the same bytes,
// terminator and length for every buffer size.
#include "session/text_format.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-truncation"

// Formats with both at a range of sizes (none, cut in the middle, exact,
// roomy) into buffers filled with a marker, and compares every byte.
template <class... Args>
void Same(const char* format, Args... args) {
  const int whole = std::snprintf(nullptr, 0, format, args...);
  ASSERT_GE(whole, 0) << format;
  const std::size_t sizes[] = {0, 1, 2, static_cast<std::size_t>(whole) / 2 + 1, static_cast<std::size_t>(whole),
                               static_cast<std::size_t>(whole) + 1, static_cast<std::size_t>(whole) + 8};
  for (std::size_t size : sizes) {
    std::string ours(static_cast<std::size_t>(whole) + 16, '#');
    std::string theirs = ours;
    const int a = FormatText(size == 0 ? nullptr : ours.data(), size, format, args...);
    const int b = std::snprintf(size == 0 ? nullptr : theirs.data(), size, format, args...);
    EXPECT_EQ(a, b) << "'" << format << "' size " << size;
    EXPECT_EQ(ours, theirs) << "'" << format << "' size " << size;
  }
}

TEST(TextFormat, WritesWhatTheLibraryWrites) {
  Same("plain text, no conversion");
  Same("");
  Same("100%% of %s", "it");
  Same("%d|%d|%d|%d|%i", 0, 42, -42, INT_MIN, INT_MAX);
  Same("[%5d][%-5d][%05d][%05d][%-05d][%1d]", 42, -42, 42, -42, 7, 12345);
  Same("%u %u %x %X %02x%02x%02x #%06x", 0u, UINT_MAX, 0xBEEFu, 0xBEEFu, 1u, 0xABu, 0u, 0x1A2Bu);
  // Zero-padded widths of one digit, numbers longer than the width included.
  Same("[%02x][%03u][%09u][%01x][%09x][%02u]", 0x1ABCu, 7u, UINT_MAX, 0u, 0xFFFFFFFFu, 100u);
  Same("%ld %lu %lld %llu %lx", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX, 0xFEEDFACEUL);
  Same("%hd %hu %hhd %hhu %zu %zd", 70000, 70000, 300, 300, static_cast<std::size_t>(123456789), -5L);
  Same("%c%c [%3c] [%-3c]", 'a', '\x7F', 'b', 'c');
  Same("<%s style='%s'>[%8s][%-8s][%2s]", "td", "width:10px;", "ab", "cd", "longer");
  Same(" id='n%dtbl%d' %%%02X pabid%d\"", 3, 17, 0x3C, 65535);
  // The library's own: floats, precisions, star widths and other flags.
  Same("width:%2.0f%%; padding: %6.4fin", 37.5, 0.0694);
  Same("[%.3s][%*d][%+d][% d][%#x][%.5d]", "abcdef", 6, 42, 42, 42, 255u, 42);
  Same("%d-%s then %5.1f and %s", 7, "x", 2.25, "y");
}

// Fixed-point texts: ties, tiny and negative values, values past what is
// written here, and every length the writers show (twips over 1440 in
// single and double precision).
TEST(TextFormat, FixedPointRoundsAsTheLibraryRounds) {
  const char* formats[] = {"%f", "%.0f", "%2.0f%%", "%4.2fin", "%6.4fin", "%3.1f", "[%-9.3f]", "[%08.2f]", "%.6f", "%5.f"};
  const double values[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, -0.125, 0.005, 0.015, 1e-7, -1e-7,
                           5e-324, 37.5, 0.0694, 12.345, 1234567.8906, 999999999999.5, 1e12, -3e15, 1e300,
                           HUGE_VAL, -HUGE_VAL, std::nan("")};
  for (const char* format : formats) {
    for (double v : values) Same(format, v);
  }
  for (int twips = -30000; twips <= 30000; ++twips) {
    const double single = static_cast<double>(static_cast<float>(twips) / 1440.0f);
    const double exact = twips / 1440.0;
    char ours[64];
    char theirs[64];
    for (const char* format : {"%4.2fin", "%6.4fin", "%2.0f%%", "%f"}) {
      for (double v : {single, exact, exact * 100}) {
        const int a = FormatText(ours, sizeof ours, format, v);
        const int b = std::snprintf(theirs, sizeof theirs, format, v);
        ASSERT_EQ(a, b) << format << " " << twips;
        ASSERT_STREQ(ours, theirs) << format << " " << twips;
      }
    }
  }
  // Another rounding mode is the library's to honour.
  const int mode = std::fegetround();
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  Same("%4.2f|%.0f", 0.125, 2.5);
  std::fesetround(mode);
}

TEST(TextFormat, TextCutShortKeepsItsLength) {
  char small[4];
  EXPECT_EQ(FormatText(small, sizeof small, "%s-%d", "abcdef", 12), 9);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(FormatText(nullptr, 0, "%05d", -3), 5);
}

#pragma GCC diagnostic pop

}  // namespace
