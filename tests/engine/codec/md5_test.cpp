// MD5: the RFC 1321 test suite, streaming over every split of the input,
// a long input against md5sum, and the null-argument statuses.
#include "codec/md5.h"

#include "nnotes/status.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Digest(const std::vector<std::string>& pieces) {
  Md5Context context;
  EXPECT_EQ(Md5Init(&context), NOERROR);
  for (const std::string& piece : pieces) Md5Update(&context, piece.data(), DWORD(piece.size()));
  char hex[kMd5HexSize];
  EXPECT_EQ(Md5FinalHex(&context, hex), NOERROR);
  return hex;
}

struct SuiteCase {
  const char* input;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
constexpr SuiteCase kSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, TestSuiteOfTheRfc) {
  for (const SuiteCase& c : kSuite) EXPECT_EQ(Digest({c.input}), c.digest) << '"' << c.input << '"';
}

// Any split of the input, into two pieces or into three around the block
// boundaries, gives the one-shot digest.
TEST(Md5, EverySplitGivesTheSameDigest) {
  for (const SuiteCase& c : kSuite) {
    const std::string in = c.input;
    for (std::size_t i = 0; i <= in.size(); ++i) {
      EXPECT_EQ(Digest({in.substr(0, i), in.substr(i)}), c.digest) << "split at " << i;
      for (std::size_t j = i; j <= in.size(); j += 7) {
        ASSERT_EQ(Digest({in.substr(0, i), in.substr(i, j - i), in.substr(j)}), c.digest)
            << "splits at " << i << " and " << j;
      }
    }
  }
}

// Lengths around the padding boundary (55, 56, 63, 64 bytes and on) and a
// long input, one byte at a time and at once, against md5sum.
TEST(Md5, MatchesMd5sumAroundThePaddingBoundary) {
  nntest::TempDir dir;
  for (std::size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 100003u}) {
    std::string in(n, '\0');
    for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<char>((i * 151 + i / 13) & 0xFF);
    const std::string path = dir.File("input");
    nntest::WriteTextFile(path, in);
    const nntest::ProgramResult r = nntest::RunProgram({"md5sum", path}, dir.path());
    if (r.status != 0) GTEST_SKIP() << "md5sum could not be run";

    std::vector<std::string> bytes;
    for (char ch : in) bytes.emplace_back(1, ch);
    EXPECT_EQ(Digest({in}), r.out.substr(0, 32)) << n << " bytes";
    EXPECT_EQ(Digest(bytes), r.out.substr(0, 32)) << n << " bytes, one at a time";
  }
}

TEST(Md5, FinalLeavesTheContextForMoreBytes) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, "ab", 2);
  char hex[kMd5HexSize];
  Md5FinalHex(&context, hex);
  EXPECT_STREQ(hex, "187ef4436122d1cc2f40dc2b92f0eba0");
  Md5Update(&context, "c", 1);
  Md5FinalHex(&context, hex);
  EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, NullArguments) {
  EXPECT_EQ(Md5Init(nullptr), nnstatus::kGeneralFailure);
  Md5Context context;
  Md5Init(&context);
  Md5Update(nullptr, "x", 1);
  Md5Update(&context, nullptr, 5);
  char hex[kMd5HexSize] = "unchanged";
  EXPECT_EQ(Md5FinalHex(nullptr, hex), nnstatus::kGeneralFailure);
  EXPECT_STREQ(hex, "unchanged");
  EXPECT_EQ(Md5FinalHex(&context, nullptr), nnstatus::kGeneralFailure);
  EXPECT_EQ(Md5FinalHex(&context, hex), NOERROR);
  EXPECT_STREQ(hex, "d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace
