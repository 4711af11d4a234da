// Encoded words, folding and the mbox quoting filter.
#include "mime/header_fold.h"
#include "mime/mbox_stream.h"

#include "support/mime_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace nntest {
namespace {

// Checks the text functions for header lines and the quoting of mbox text, with no note involved.
// Short inputs are compared with exact strings; long folded values are parsed by Python, which
// shows that folding and encoding can be undone, while LongestLine measures how far the lines
// reach. MboxQuoter takes text in pieces through Put and holds back a line start it cannot judge
// yet until more text or Finish comes; OpenMboxStream offers the same filter as a FILE.
std::size_t LongestLine(const std::string& text) {
  std::size_t longest = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline splits at LF and leaves the CR, which does not count towards a line's length.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    longest = std::max(longest, line.size());
  }
  return longest;
}

TEST(HeaderFold, EncodedWordsNeverSplitACharacter) {
  // 40 two-byte characters: 80 bytes, more than one word carries.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\xC3\xA9";
  std::string words = EncodeWords(text);
  std::istringstream in(words);
  int count = 0;
  for (std::string word; in >> word; ++count) {
    EXPECT_LE(word.size(), kEncodedWordMax);
    EXPECT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
  }
  // The 80 bytes need 108 characters of base64, and the frame of a word, "=?UTF-8?B?" and "?=",
  // takes 12 more, so the text is spread over two words.
  EXPECT_EQ(count, 2);
  // Plain ASCII is encoded too: EncodeWords does not ask whether its input needs it.
  EXPECT_EQ(EncodeWords("plain"), "=?UTF-8?B?cGxhaW4=?=");
}

// Just the display name is encoded, without its quotes, and the address in angle brackets stays
// readable. A name with no address is encoded whole. A bare address keeps its accented letter, as
// encoded words are not allowed inside an address.
TEST(HeaderFold, AddressEntries) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ann@acme.example", "ann@acme.example"},
      {"\"Ren\xC3\xA9 Roe\" <rene@acme.example>", "=?UTF-8?B?UmVuw6kgUm9l?= <rene@acme.example>"},
      {"Ren\xC3\xA9 <rene@acme.example>", "=?UTF-8?B?UmVuw6k=?= <rene@acme.example>"},
      {"Ren\xC3\xA9 Roe/Acme", "=?UTF-8?B?UmVuw6kgUm9lL0FjbWU=?="},
      {"r\xC3\xA9@acme.example", "r\xC3\xA9@acme.example"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeAddressEntry(c.in), c.out) << c.in;
}

TEST(HeaderFold, LongValuesFoldWithinTheLimitAndReadBack) {
  std::string words, run, accents, list;
  for (int i = 0; i < 800; ++i) words += "word ";
  words.pop_back();
  run.assign(4000, 'x');
  for (int i = 0; i < 700; ++i) accents += "\xC3\xA4";
  for (int i = 0; i < 200; ++i) list += (i ? "," : "") + std::string("user") + std::to_string(i) + "@acme.example";

  std::string message = FormatHeader("Subject", words, HeaderKind::Unstructured, "\r\n") +
                        FormatHeader("X-Run", run, HeaderKind::Unstructured, "\r\n") +
                        FormatHeader("X-Accents", accents, HeaderKind::Unstructured, "\r\n") +
                        FormatHeader("To", list, HeaderKind::AddressList, "\r\n") +
                        FormatHeader("Received", run, HeaderKind::Received, "\r\n") + "\r\nbody\r\n";
  // Folded near 78; a header name and one encoded word may pass it a little.
  EXPECT_LE(LongestLine(message), 100u);
  // Folding with blanks keeps the text plain.
  EXPECT_EQ(message.find("=?UTF-8?B?d29yZ"), std::string::npos);

  MimeProbeResult probe = RunMimeProbe(message);
  if (probe.status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(probe.status, 0) << probe.error;
  EXPECT_EQ(probe.Header("Subject"), words);
  EXPECT_EQ(probe.Compat("Subject"), words);
  EXPECT_EQ(probe.Header("X-Run"), run);
  EXPECT_EQ(probe.Compat("X-Accents"), accents);
  EXPECT_EQ(probe.Addresses("To").size(), 200u);
  EXPECT_TRUE(probe.data["defects"].empty()) << probe.data["defects"];
}

// The fold width: a header line of 78 characters stays whole, one of 79
// folds at its last blank (line ends not counted).
TEST(HeaderFold, FoldsPastTheWidthAndNotAtIt) {
  const std::string head = "Subject: " + std::string(60, 'a');  // 69 characters
  const struct {
    std::size_t width;
    bool folds;
  } cases[] = {{kHeaderFoldWidth - 1, false}, {kHeaderFoldWidth, false}, {kHeaderFoldWidth + 1, true}};
  for (const auto& c : cases) {
    // The blank between the two counts: at width 78 the tail has 78 - 69 - 1 = 8 letters, at 79 it
    // has nine.
    const std::string tail(c.width - head.size() - 1, 'b');
    const std::string line = head + " " + tail;
    ASSERT_EQ(line.size(), c.width);
    const std::string expected = c.folds ? head + "\r\n " + tail + "\r\n" : line + "\r\n";
    EXPECT_EQ(FormatHeaderLine(line, HeaderKind::Unstructured, "\r\n"), expected) << c.width;
    // Nine characters, "Subject: ", are cut off, so both functions are given the same line.
    EXPECT_EQ(FormatHeader("Subject", line.substr(9), HeaderKind::Unstructured, "\r\n"), expected) << c.width;
  }
}

// Lines of '>' signs followed by "From " get one more '>', which keeps the quoting reversible.
// "Fromage", "From" without its blank and an indented " From" stay as they are.
TEST(MboxQuoter, QuotesFromLinesWhereverTheTextIsSplit) {
  const std::string text =
      "first\nFrom here\n>From there\n>>From x\n>Fro\nFromage\n From no\nFrom\n>\nlast From \nFrom ";
  const std::string quoted =
      "first\n>From here\n>>From there\n>>>From x\n>Fro\nFromage\n From no\nFrom\n>\nlast From \n>From ";
  for (std::size_t a = 0; a <= text.size(); ++a) {
    for (std::size_t b = a; b <= text.size(); b += 3) {
      MboxQuoter q;
      std::string out = q.Put(text.substr(0, a));
      out += q.Put(text.substr(a, b - a));
      out += q.Put(text.substr(b));
      out += q.Finish();
      ASSERT_EQ(out, quoted) << "split at " << a << " and " << b;
    }
  }
  // An unfinished line start is given back at the end.
  MboxQuoter q;
  EXPECT_EQ(q.Put(">>Fr"), "");
  EXPECT_EQ(q.Finish(), ">>Fr");
}

TEST(MboxQuoter, TheStreamQuotesAndLeavesItsTargetOpen) {
  FILE* target = std::tmpfile();
  FILE* mbox = OpenMboxStream(target);
  ASSERT_NE(mbox, nullptr);
  // Without a buffer, "Fr" and "om b" reach the filter in separate writes.
  setvbuf(mbox, nullptr, _IONBF, 0);
  std::fputs("a\nFr", mbox);
  std::fputs("om b\n", mbox);
  ASSERT_EQ(std::fclose(mbox), 0);
  // Works only if closing the mbox stream left its target open.
  std::fputs("tail", target);
  std::rewind(target);
  char buffer[64] = {};
  std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, target);
  EXPECT_EQ(std::string(buffer, n), "a\n>From b\ntail");
  std::fclose(target);
  EXPECT_EQ(OpenMboxStream(nullptr), nullptr);
}

} // namespace
} // namespace nntest
