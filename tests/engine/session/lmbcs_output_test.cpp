// TranslateLmbcsForOutput: LMBCS text into UTF-8 (and other sets), bounded,
// with and without dropping NUL, LF and CR.
#include "engine/session/session_fixture.h"

#include "session/lmbcs_output.h"

#include "nnotes/nls.h"

#include <string>
#include <vector>

namespace nntest {
namespace {

class LmbcsOutputTest : public SessionTest {
 protected:
  std::string Translate(const std::string& lmbcs, WORD size, int drop, WORD charset = NLS_CS_UTF8,
                        WORD* length = nullptr) {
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
      std::size_t whole = size > 6 ? 6 : (size - 1) / 3 * 3;
      EXPECT_EQ(out, std::string("\xE6\x97\xA5\xE6\x9C\xAC").substr(0, whole)) << "size " << size;
    }
  }
}

TEST_F(LmbcsOutputTest, EmptyInputsAndASetThatDoesNotLoad) {
  char buffer[8] = "zzzzzzz";
  EXPECT_EQ(TranslateLmbcsForOutput(Session(), nullptr, 5, buffer, sizeof buffer, NLS_CS_UTF8, 1), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(TranslateLmbcsForOutput(Session(), "abc", 3, buffer, 0, NLS_CS_UTF8, 1), 0);
  // A set the platform has no converter for: copied as it is, controls dropped.
  EXPECT_EQ(Translate("ab\r\ncd", 5, 1, 0x7FFF), "abcd");
  EXPECT_EQ(Translate("abcdef", 4, 0, 0x7FFF), "abc");
}

} // namespace
} // namespace nntest
