// Quoted-printable encoding of a body: escapes, line ends, soft breaks, and
// a text that does not fit.
#include "codec/quoted_printable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& text, DWORD capacity = 1 << 16, bool* fits = nullptr,
                   QpContent content = QpContent::kTextLines) {
  std::string out(capacity, '\0');
  DWORD written = 0;
  bool ok = QuotedPrintableEncode(reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()),
                                  content, out.data(), capacity, &written);
  if (fits != nullptr) *fits = ok;
  return ok ? out.substr(0, written) : std::string();
}

TEST(QuotedPrintable, EscapesLineEndsAndSoftBreaks) {
  constexpr QpContent kText = QpContent::kTextLines, kBytes = QpContent::kBytes;
  const struct {
    std::string in;
    QpContent content;
    std::string out;
  } cases[] = {
      {"a=b", kText, "a=3Db"},
      {"\xC3\xA9t\xC3\xA9", kText, "=C3=A9t=C3=A9"},
      // Only a CR LF pair of text breaks a line; a CR or LF alone is a byte.
      {"one\r\ntwo\r\nthree", kText, "one\r\ntwo\r\nthree"},
      {"one\ntwo\rthree\r", kText, "one=0Atwo=0Dthree=0D"},
      {"end \r\nend\t", kText, "end=20\r\nend=09"},
      {"end \r\r\n", kText, "end =0D\r\n"},
      // Content that is not text lines keeps every CR and LF as a byte.
      {"one\r\ntwo\nthree\r\r\n", kBytes, "one=0D=0Atwo=0Athree=0D=0D=0A"},
      {"blank \r\n\t", kBytes, "blank =0D=0A=09"},
      {"", kText, ""},
      {"", kBytes, ""},
      {std::string(80, 'x'), kText, std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
      // An escape is never split by a soft break.
      {std::string(74, 'x') + "==", kText, std::string(74, 'x') + "=\r\n=3D=3D"},
      {std::string(74, 'x') + "\r\n", kBytes, std::string(74, 'x') + "=\r\n=0D=0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.in, 1 << 16, nullptr, c.content), c.out) << c.in;
  for (const auto& c : cases)
    for (std::size_t start = 0; start < c.out.size();) {
      std::size_t end = c.out.find("\r\n", start);
      std::size_t line = (end == std::string::npos ? c.out.size() : end) - start;
      EXPECT_LE(line, 76u);
      start = end == std::string::npos ? c.out.size() : end + 2;
    }
}

// Every byte value, CR and LF alone and in pairs, blanks before them and at
// the end: the decoder gives back each byte in either kind of content.
TEST(QuotedPrintable, EveryByteComesBack) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  bytes += "line \r\nlone\nlone\r\r\n\n\rtab\t\r\nend ";
  for (std::string text : {bytes, std::string("one\r\ntwo \r\n\r\nthree\t")}) {
    for (QpContent content : {QpContent::kTextLines, QpContent::kBytes}) {
      EXPECT_EQ(QuotedPrintableDecode(Encode(text, 1 << 16, nullptr, content)), text);
    }
  }
}

TEST(QuotedPrintable, ContentOfAPart) {
  const struct {
    bool text;
    std::string bytes;
    QpContent content;
  } cases[] = {
      {true, "one\r\ntwo\r\n", QpContent::kTextLines},
      {true, "no line end", QpContent::kTextLines},
      {true, "", QpContent::kTextLines},
      {true, "one\ntwo\n", QpContent::kBytes},
      {true, "one\r\ntwo\r", QpContent::kBytes},
      {true, "one\r\r\ntwo", QpContent::kBytes},
      {false, "one\r\ntwo\r\n", QpContent::kBytes},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuotedPrintableContentOf(c.text, reinterpret_cast<const BYTE*>(c.bytes.data()),
                                       static_cast<DWORD>(c.bytes.size())),
              c.content)
        << c.bytes;
  }
}

TEST(QuotedPrintable, TextThatDoesNotFit) {
  bool fits = true;
  Encode("\xC3\xA9", 5, &fits);
  EXPECT_FALSE(fits);
  EXPECT_EQ(Encode("\xC3\xA9", 6, &fits), "=C3=A9");
  EXPECT_TRUE(fits);
}

// What QuotedPrintableRun writes and takes by the rules it states, a byte at
// a time, with room enough for every block; sizes[n] is the size of what
// the first n bytes taken write.
std::string RunByTheRules(const std::string& text, unsigned rules, std::vector<std::size_t>* sizes) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto at = [&](std::size_t p) { return static_cast<BYTE>(text[p]); };
  const bool pairs = (rules & kQpRunCrLfPairs) != 0, high = (rules & kQpRunEscapeHigh) != 0;
  std::string out;
  sizes->assign(1, 0);
  for (std::size_t i = 0; text.size() - i > 64; i += 64) {
    for (std::size_t k = 0; k < 64; ++k) {
      const std::size_t p = i + k;
      const BYTE b = at(p), next = at(p + 1);
      const bool lineEndNext = next == '\r' || next == '\n' || next == 0;
      if ((b > ' ' && b < 0x7F && b != '=' && b != 'F') || (b == ' ' && !lineEndNext) ||
          (pairs && b == '\r' && next == '\n' && k < 63) || (pairs && b == '\n' && k > 0 && at(p - 1) == '\r')) {
        out += char(b);
      } else if (b == '=' || b == 0x7F || (b >= 0x80 && high)) {
        out += '=';
        out += kHex[b >> 4];
        out += kHex[b & 15];
      } else {
        return out;
      }
      sizes->push_back(out.size());
    }
  }
  return out;
}

// The 64-byte run against its rules: random text of many lengths, dense in
// escapes (so that every place of the spread meets one) or in bytes that
// stop the run, at every alignment of input and output, with each set of
// rules; and nothing stored past the room it was given.
TEST(QuotedPrintable, RunFollowsItsRules) {
  if (!QuotedPrintableBlocksAvailable()) GTEST_SKIP() << "the CPU has no byte compress";
  const std::string alphabets[] = {
      std::string("aaaa=\x7F\xE9\x80 "),            // escapes and blanks, never a stop
      std::string("ab==\xFF\xC3 \r\n\r\n"),         // line ends, blanks before them
      std::string("abcdefgh\r\n= \0F\t\x8A\x8D", 17),  // stops, bytes high but for their top bit
  };
  constexpr DWORD kGuard = 64;
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (const std::string& alphabet : alphabets) {
    for (int t = 0; t < 400; ++t) {
      const std::size_t length = next() % 400;
      const std::size_t offset = next() % 64, outOffset = next() % 64;
      std::string buffer(offset + length, 'z');
      for (std::size_t p = 0; p < length; ++p) buffer[offset + p] = alphabet[next() % alphabet.size()];
      const std::string text = buffer.substr(offset);
      const unsigned rules = next() % 4;
      // Now and then room for only part of the output: the run stops
      // before a block whose stores could pass it.
      const bool tight = t % 3 == 0;
      const DWORD room = tight ? DWORD(kQuotedPrintableRunRoom + next() % 300) : DWORD(3 * length + 256);
      std::vector<BYTE> out(outOffset + room + kGuard, 0xA5);
      DWORD written = 0;
      const DWORD taken = QuotedPrintableRun(reinterpret_cast<const BYTE*>(buffer.data()) + offset, DWORD(length),
                                             rules, out.data() + outOffset, room, &written);
      for (DWORD g = 0; g < kGuard; ++g) ASSERT_EQ(out[outOffset + room + g], 0xA5) << "stored past the room";
      std::vector<std::size_t> sizes;
      const std::string expected = RunByTheRules(text, rules, &sizes);
      const DWORD expectedTaken = DWORD(sizes.size() - 1);
      const std::string got(reinterpret_cast<const char*>(out.data()) + outOffset, written);
      if (tight && taken < expectedTaken) {
        // Whole blocks of what it takes with room enough.
        ASSERT_EQ(taken % 64, 0u);
        ASSERT_EQ(written, sizes[taken]);
        ASSERT_EQ(got, expected.substr(0, written));
        continue;
      }
      ASSERT_EQ(taken, expectedTaken) << "length " << length << " rules " << rules;
      ASSERT_EQ(got, expected) << "length " << length << " rules " << rules;
    }
  }
}

// The line feed masks of text of every length up to a few blocks, at
// several alignments, in a buffer that ends where the text does (a sanitizer
// build catches a read past it); no word past the text is written.
TEST(QuotedPrintable, LineFeedMasks) {
  unsigned seed = 99;
  for (DWORD length = 0; length < 300; ++length) {
    for (DWORD offset : {0u, 1u, 15u, 63u}) {
      std::vector<BYTE> buffer(offset + length);
      for (BYTE& b : buffer) {
        seed = seed * 1103515245u + 12345u;
        b = (seed >> 16) % 5 == 0 ? '\n' : BYTE(seed >> 24);
      }
      const BYTE* text = buffer.data() + offset;
      std::vector<std::uint64_t> masks((length + 63) / 64 + 1, 0x5555);
      QuotedPrintableLineFeeds(text, length, masks.data());
      for (DWORD w = 0; w < (length + 63) / 64; ++w) {
        std::uint64_t expected = 0;
        for (DWORD k = 0; k < 64 && 64 * w + k < length; ++k) expected |= std::uint64_t(text[64 * w + k] == '\n') << k;
        ASSERT_EQ(masks[w], expected) << "length " << length << " offset " << offset << " word " << w;
      }
      ASSERT_EQ(masks.back(), 0x5555u) << "a word past the text written";
    }
  }
}

}  // namespace
