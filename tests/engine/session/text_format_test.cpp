// Short texts formatted as the C library formats them: the same bytes,
// terminator and length for every buffer size.
#include "session/text_format.h"

#include <gtest/gtest.h>

#include <climits>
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
  Same("%ld %lu %lld %llu %lx", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX, 0xFEEDFACEUL);
  Same("%hd %hu %hhd %hhu %zu %zd", 70000, 70000, 300, 300, static_cast<std::size_t>(123456789), -5L);
  Same("%c%c [%3c] [%-3c]", 'a', '\x7F', 'b', 'c');
  Same("<%s style='%s'>[%8s][%-8s][%2s]", "td", "width:10px;", "ab", "cd", "longer");
  Same(" id='n%dtbl%d' %%%02X pabid%d\"", 3, 17, 0x3C, 65535);
  // The library's own: floats, precisions, star widths and other flags.
  Same("width:%2.0f%%; padding: %6.4fin", 37.5, 0.0694);
  Same("[%.3s][%*d][%+d][% d][%#x][%.5d]", "abcdef", 6, 42, 42, 42, 255u, 42);
}

TEST(TextFormat, TextCutShortKeepsItsLength) {
  char small[4];
  EXPECT_EQ(FormatText(small, sizeof small, "%s-%d", "abcdef", 12), 9);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(FormatText(nullptr, 0, "%05d", -3), 5);
}

#pragma GCC diagnostic pop

}  // namespace
