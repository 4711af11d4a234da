// Quoted-printable encoding of a body: escapes, line ends, soft breaks, and
// a text that does not fit.
#include "codec/quoted_printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Encode(const std::string& text, DWORD capacity = 1 << 16, bool* fits = nullptr) {
  std::string out(capacity, '\0');
  DWORD written = 0;
  bool ok = QuotedPrintableEncode(reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()),
                                  out.data(), capacity, &written);
  if (fits != nullptr) *fits = ok;
  return ok ? out.substr(0, written) : std::string();
}

TEST(QuotedPrintable, EscapesLineEndsAndSoftBreaks) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a=b", "a=3Db"},
      {"\xC3\xA9t\xC3\xA9", "=C3=A9t=C3=A9"},
      {"one\ntwo\r\nthree", "one\r\ntwo\r\nthree"},
      {"end \nend\t", "end=20\r\nend=09"},
      {"", ""},
      {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
      // An escape is never split by a soft break.
      {std::string(74, 'x') + "==", std::string(74, 'x') + "=\r\n=3D=3D"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.in), c.out) << c.in;
  for (const auto& c : cases)
    for (std::size_t start = 0; start < c.out.size();) {
      std::size_t end = c.out.find("\r\n", start);
      std::size_t line = (end == std::string::npos ? c.out.size() : end) - start;
      EXPECT_LE(line, 76u);
      start = end == std::string::npos ? c.out.size() : end + 2;
    }
}

TEST(QuotedPrintable, TextThatDoesNotFit) {
  bool fits = true;
  Encode("\xC3\xA9", 5, &fits);
  EXPECT_FALSE(fits);
  EXPECT_EQ(Encode("\xC3\xA9", 6, &fits), "=C3=A9");
  EXPECT_TRUE(fits);
}

}  // namespace
