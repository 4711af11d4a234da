// TranslateLmbcsForOutput: LMBCS text into UTF-8 (and other sets), bounded,
// with and without dropping NUL, LF and CR; TranslateLmbcs the other way,
// checked in round trips against texts Python's codecs encode.
#include "engine/session/session_fixture.h"
#include "support/run_program.h"

#include "session/lmbcs_output.h"

#include "nnotes/nls.h"

#include <string>
#include <vector>

namespace nntest {
namespace {

class LmbcsOutputTest : public SessionTest {
 protected:
  // Runs the translation into a buffer of exactly size bytes as far as the callee knows, and
  // returns the text without its terminator. Size must be at least 1, because the terminator is
  // checked each time.
  std::string Translate(const std::string& lmbcs, WORD size, int drop, WORD charset = NLS_CS_UTF8,
                        WORD* length = nullptr) {
    // The four extra bytes lie beyond the size passed on. The first of them, buffer[size], must
    // still be '#' afterwards, which exposes a write past the end.
    std::vector<char> buffer(size + 4, '#');
    WORD n = TranslateLmbcsForOutput(Session(), lmbcs.data(), static_cast<WORD>(lmbcs.size()), buffer.data(), size,
                                     charset, drop);
    if (length != nullptr) *length = n;
    EXPECT_EQ(buffer[n], '\0');
    EXPECT_EQ(buffer[size], '#') << "wrote past the buffer";
    return std::string(buffer.data(), n);
  }
};

TEST_F(LmbcsOutputTest, TranslatesAndDropsControlsOnlyWhereTheyAreCharacters) {
  // Each text goes from UTF-8 to LMBCS and back, so expected differs from utf8 only by the dropped
  // controls. Some literals are split, as in "\x9F" "e", because the hex escape would otherwise
  // take in the letter e.
  struct Case {
    const char* name;
    std::string utf8;
    int drop;
    std::string expected;
  } cases[] = {
      {"controls dropped", "a\r\nb", 1, "ab"},
      {"controls kept", "a\r\nb", 0, "a\r\nb"},
      {"NUL inside dropped", std::string("a\0b", 3), 1, "ab"},
      // The Gurmukhi letter's LMBCS form carries a 0x0A byte inside it.
      {"LF byte inside a character", "x\xE0\xA8\x85y\n", 1, "x\xE0\xA8\x85y"},
      {"accents", "Gr\xC3\xBC\xC3\x9F" "e", 1, "Gr\xC3\xBC\xC3\x9F" "e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Translate(nn::Utf8ToLmbcs(c.utf8), 64, c.drop), c.expected) << c.name;
  }
}

TEST_F(LmbcsOutputTest, AFullBufferNeverCutsACharacter) {
  // Two CJK characters: three UTF-8 bytes each.
  const std::string text = nn::Utf8ToLmbcs("\xE6\x97\xA5\xE6\x9C\xAC");
  for (int drop : {0, 1}) {
    for (WORD size = 1; size <= 8; ++size) {
      WORD length = 0;
      std::string out = Translate(text, size, drop, NLS_CS_UTF8, &length);
      // One byte is kept for the terminator and the rest is rounded down to whole characters: size
      // 6 leaves five bytes, so one character of three, and size 7 is the first to hold both.
      std::size_t whole = size > 6 ? 6 : (size - 1) / 3 * 3;
      EXPECT_EQ(out, std::string("\xE6\x97\xA5\xE6\x9C\xAC").substr(0, whole)) << "size " << size;
    }
  }
}

TEST_F(LmbcsOutputTest, EmptyInputsAndASetThatDoesNotLoad) {
  // The filler shows that a null input still writes a terminator. With size 0 there is no room for
  // one, so only the result of 0 is checked.
  char buffer[8] = "zzzzzzz";
  EXPECT_EQ(TranslateLmbcsForOutput(Session(), nullptr, 5, buffer, sizeof buffer, NLS_CS_UTF8, 1), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(TranslateLmbcsForOutput(Session(), "abc", 3, buffer, 0, NLS_CS_UTF8, 1), 0);
  // A set the platform has no converter for: copied as it is, controls dropped.
  EXPECT_EQ(Translate("ab\r\ncd", 5, 1, 0x7FFF), "abcd");
  // Size 4 holds three bytes and the terminator. In the call above, six input bytes fit size 5
  // because dropped controls take no room.
  EXPECT_EQ(Translate("abcdef", 4, 0, 0x7FFF), "abc");
}

// Turns each pair of hex digits into one byte, so "c3bc" gives C3 BC.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The counterpart of Translate for text coming into LMBCS, with the same guard bytes behind the
// buffer.
std::string In(const std::string& text, WORD size, WORD charset) {
  std::vector<char> buffer(size + 4, '#');
  WORD n = TranslateLmbcs(nullptr, text.data(), static_cast<WORD>(text.size()), buffer.data(), size, charset);
  EXPECT_EQ(buffer[n], '\0');
  EXPECT_EQ(buffer[size], '#') << "wrote past the buffer";
  return std::string(buffer.data(), n);
}

TEST_F(LmbcsOutputTest, RoundTripsThroughLmbcsGiveTheCodecsBytesBack) {
  if (!nntest::HavePython()) GTEST_SKIP() << "python3 not available";
  struct Case {
    const char* codec;
    WORD charset;
    const char* utf8;
  } cases[] = {
      {"utf-8", NLS_CS_UTF8, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC \xF0\x9D\x84\x9E"},
      {"iso-8859-1", NLS_CS_ISO88591, "Gr\xC3\xBC\xC3\x9F" "e caf\xC3\xA9 \xC2\xBD \xC2\xA9 \xC3\xBF"},
      {"windows-1252", 82, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\xB0 \xC5\xB8"},
  };
  std::string input;
  // A line is the codec name, a space and the text. The script splits at the first space only, so
  // spaces within the text survive.
  for (const Case& c : cases) input += std::string(c.codec) + " " + c.utf8 + "\n";
  nntest::WriteTextFile(DataFile("in.txt"), input);
  const std::string script =
      "import sys\n"
      "for line in sys.stdin.buffer.read().decode('utf-8').splitlines():\n"
      "    codec, text = line.split(' ', 1)\n"
      "    print(text.encode(codec).hex())\n";
  nntest::ProgramResult r = nntest::RunProgram({"python3", "-c", script}, DataDir(), DataFile("in.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::size_t at = 0;
  // The script prints one hex line per input line, so at steps through the output in the order of
  // cases.
  for (const Case& c : cases) {
    std::size_t end = r.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string encoded = FromHex(r.out.substr(at, end - at));
    at = end + 1;
    // Each direction is checked by itself: the codec's bytes must give the LMBCS that Utf8ToLmbcs
    // makes, and that must give the bytes back. Two errors that cancel out would still fail the
    // first check.
    const std::string lmbcs = In(encoded, 512, c.charset);
    EXPECT_EQ(lmbcs, nn::Utf8ToLmbcs(c.utf8)) << c.codec;
    EXPECT_EQ(Translate(lmbcs, 512, 0, c.charset), encoded) << c.codec;
  }
}

TEST_F(LmbcsOutputTest, IncomingTextIsCutOnWholeCharactersAndStopsAtANul) {
  // Three CJK characters of three LMBCS bytes each.
  const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
  const std::string lmbcs = nn::Utf8ToLmbcs(utf8);
  // The cut lengths below assume three LMBCS bytes per character, so another size ends the test
  // here.
  ASSERT_EQ(lmbcs.size(), 9u);
  for (WORD size = 1; size <= 11; ++size) {
    // Size 9 leaves eight bytes and so two characters, or six bytes; size 10 is the first to hold
    // all nine.
    std::size_t whole = (size - 1) / 3 * 3;
    EXPECT_EQ(In(utf8, size, NLS_CS_UTF8), lmbcs.substr(0, whole > 9 ? 9 : whole)) << "size " << size;
  }
  // The given length is five, yet the NUL ends the text and "cd" is not translated.
  EXPECT_EQ(In(std::string("ab\0cd", 5), 16, NLS_CS_UTF8), "ab");
  // Invalid UTF-8 is translated, never copied through or overrun.
  EXPECT_EQ(In("a\xC3", 16, NLS_CS_UTF8).substr(0, 1), "a");
  // A set the platform cannot load: the bytes as they are, cut to the room.
  EXPECT_EQ(In("abcdef", 4, 0x7FFF), "abc");
  char buffer[4] = "zzz";
  EXPECT_EQ(TranslateLmbcs(nullptr, nullptr, 3, buffer, sizeof buffer, NLS_CS_UTF8), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(TranslateLmbcs(nullptr, "abc", 3, buffer, 0, NLS_CS_UTF8), 0);
  EXPECT_EQ(TranslateLmbcs(nullptr, "", 0, buffer, sizeof buffer, NLS_CS_UTF8), 0);
}

} // namespace
} // namespace nntest
