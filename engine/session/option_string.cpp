// Option-string readers: key search, value copy and the typed readers built
// on them, plus the key remover and the keyword, CSS and substring finders.
#include "session/option_string.h"

#include <cctype>

#include <cstdint>
#include <cstring>

#include "nnotes/log.h"

namespace {

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The four characters that can quote a value. A value opened by one of them runs to the next of
// the same kind, so the other three can stand inside it.
bool IsDelimiter(char c) { return c == '"' || c == '\'' || c == '|' || c == '~'; }

// Folds ASCII letters only, whatever the locale; bytes above 0x7F must match exactly.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when text starts with pattern (length n) without regard to case. The
// pattern holds no zero byte, so the end of text is a mismatch and nothing
// past it is read.
bool StartsWithNoCase(const char* text, const char* pattern, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (Fold(text[i]) != Fold(pattern[i])) return false;
  }
  return true;
}

bool EqualsNoCase(const char* a, const char* b) {
  // a[n] is read only after the first n characters matched, so the read never goes past the
  // terminator of a.
  std::size_t n = std::strlen(b);
  return StartsWithNoCase(a, b, n) && a[n] == '\0';
}

// First position of pattern in text (any case) that accept() takes. The
// places that can start it are found by the C library's searches for its
// first character in either case.
template <typename Accept>
const char* Search(const char* text, const char* pattern, Accept accept) {
  std::size_t n = std::strlen(pattern);
  if (n == 0) return nullptr;
  const char first = Fold(pattern[0]);
  const bool letter = first >= 'a' && first <= 'z';
  const char cases[3] = {first, static_cast<char>(letter ? first - 'a' + 'A' : first), '\0'};
  for (const char* p = text; (p = letter ? std::strpbrk(p, cases) : std::strchr(p, first)) != nullptr; ++p) {
    if (StartsWithNoCase(p, pattern, n) && accept(p)) return p;
  }
  return nullptr;
}

// Whether a key of the value readers may start at `at` in options.
bool KeyMayStartAt(const char* options, const char* at) {
  // The start of options is tested first because at[-1] does not exist there. "Size=" is refused
  // inside "FontSize=3", where a letter precedes it, and right after a delimiter, so two quoted
  // pairs need something like a blank between them.
  return at == options || (!IsLetterOrDigit(at[-1]) && !IsDelimiter(at[-1]));
}

// The key search the value readers share; the value starts at the result
// plus the key's length. A quoted value (a delimiter right after an "=", up
// to the same delimiter or the end) is passed over whole: text a writer
// quoted never reads as a key of its own.
const char* FindKey(const char* options, const char* key) {
  if (options == nullptr || key == nullptr) return nullptr;
  const std::size_t n = std::strlen(key);
  if (n == 0) return nullptr;
  const char first = Fold(key[0]);
  const bool letter = first >= 'a' && first <= 'z';
  // The search stops at the key's first character in either case and at each "=", where a quoted
  // value may begin. When the first character is no letter, the second slot merely repeats "=".
  const char stops[4] = {first, letter ? static_cast<char>(first - 'a' + 'A') : '=', '=', '\0'};
  for (const char* p = options; (p = std::strpbrk(p, stops)) != nullptr; ++p) {
    if (StartsWithNoCase(p, key, n) && KeyMayStartAt(options, p)) return p;
    if (*p == '=' && IsDelimiter(p[1])) {
      // p[1] is a delimiter, so p + 2 is at worst the terminator. With key "B=" and options
      // A="B=1" B=2, the stop at the first "=" jumps to the closing quote, and the B= after the
      // blank is the one found.
      p = std::strchr(p + 2, p[1]);
      if (p == nullptr) return nullptr;  // the value runs to the end
    }
  }
  return nullptr;
}

// Copies the value starting at v into buffer of capacity bytes.
void CopyValue(const char* v, char* buffer, std::size_t capacity) {
  // Without this test capacity - 1 would wrap around for a zero capacity and the cut below would
  // not limit the copy.
  if (capacity == 0) return;
  const char* start = v;
  char end = ' ';
  // An unquoted value ends at the first blank, a quoted one at its own delimiter or the end of
  // text: 'two words' gives both words, while the same text without quotes gives only "two".
  if (IsDelimiter(*v)) {
    end = *v;
    start = v + 1;
  }
  std::size_t n = 0;
  while (start[n] != '\0' && start[n] != end) ++n;
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(buffer, start, n);
  buffer[n] = '\0';
}

// Finds key and copies its value; false when absent.
bool ReadValue(const char* options, const char* key, char* buffer, std::size_t capacity) {
  const char* at = FindKey(options, key);
  if (at == nullptr) return false;
  CopyValue(at + std::strlen(key), buffer, capacity);
  return true;
}

// Reads a signed decimal number as the C library would, without its
// overflow behaviour: the value has at most 10 characters.
std::int64_t ReadDecimal(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  std::int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + (*s - '0');
  return negative ? -v : v;
}

} // namespace

// Records the folded first character and the first pair at every place where FindKey could accept
// a key. Quoted values are not passed over here, so the filter may admit a key that FindKey then
// misses, but it does not rule out one that FindKey would find. Both must go on using
// KeyMayStartAt and Fold.
OptionKeyFilter::OptionKeyFilter(const char* options) {
  if (options == nullptr) return;
  for (const char* at = options; *at != '\0'; ++at) {
    if (!KeyMayStartAt(options, at)) continue;
    Set(firsts_, static_cast<unsigned char>(Fold(at[0])));
    if (at[1] != '\0') Set(pairs_, PairBit(at[0], at[1]));
  }
}

bool OptionKeyFilter::MayHold(const char* key) const {
  // A null or empty key has no character to look up, so the answer is left to the search itself.
  if (key == nullptr || key[0] == '\0') return true;
  if (key[1] == '\0') return Has(firsts_, static_cast<unsigned char>(Fold(key[0])));
  return Has(pairs_, PairBit(key[0], key[1]));
}

// Packs the low five bits of both folded characters into a number from 0 to 1023: "Co" gives 3 <<
// 5 | 15 = 111. Different pairs may share a number, which costs a needless search but loses no
// key.
unsigned OptionKeyFilter::PairBit(char first, char second) {
  const auto low = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(Fold(c))) & 0x1F; };
  return low(first) << 5 | low(second);
}

// A null buffer asks only whether the key is there. Otherwise buffer must have room for
// kOptionValueSize bytes; it stays untouched when the key is absent.
int GetOptionValue(const char* options, const char* key, char* buffer) {
  if (buffer == nullptr) return FindKey(options, key) != nullptr;
  return ReadValue(options, key, buffer, kOptionValueSize) ? 1 : 0;
}

int PropGetValue(const char* options, const char* key, char* buffer, WORD size) {
  if (buffer == nullptr) return FindKey(options, key) != nullptr;
  return ReadValue(options, key, buffer, size) ? 1 : 0;
}

// Only "Yes" and "No" change flags; a missing key or another word returns them as given. The value
// is left in work, which needs kOptionWordSize bytes.
DWORD PropGetFlag(const char* options, const char* key, char* work, DWORD bit, DWORD flags) {
  if (work == nullptr || !ReadValue(options, key, work, kOptionWordSize)) return flags;
  if (EqualsNoCase(work, "Yes")) return flags | bit;
  if (EqualsNoCase(work, "No")) return flags & ~bit;
  return flags;
}

DWORD PropGetFlagWords(const char* options, const char* key, char* work, DWORD bit, DWORD flags,
                       const char* yesWord, const char* noWord) {
  // Here work needs kOptionValueSize bytes, more than the word size PropGetFlag asks for by name.
  if (work == nullptr || !ReadValue(options, key, work, kOptionValueSize)) return flags;
  if (EqualsNoCase(work, yesWord != nullptr ? yesWord : "Yes")) return flags | bit;
  // Without a noWord, every value but the yes word clears the bit; with one, an unknown value
  // leaves flags alone.
  if (noWord == nullptr || EqualsNoCase(work, noWord)) return flags & ~bit;
  return flags;
}

WORD PropGetNumber(const char* options, const char* key, char* work, WORD minimum, WORD maximum,
                   WORD def) {
  if (work == nullptr || !ReadValue(options, key, work, kOptionWordSize)) return def;
  if (work[0] == '\0') return def;
  // Only the low 16 bits are kept before the limits apply: 70000 becomes 4464 and -1 becomes
  // 65535. Text that starts with no number reads as 0.
  auto value = static_cast<WORD>(static_cast<std::uint64_t>(ReadDecimal(work)));
  if (value >= maximum) return maximum;
  return value > minimum ? value : minimum;
}

int PropGetBool(const char* options, const char* key, char* work, int def) {
  if (work == nullptr || !ReadValue(options, key, work, kOptionWordSize)) return def;
  if (work[0] == '\0') return def;
  // Only the word opposing the default changes the result; other words keep def, including a
  // nonzero def other than 1.
  if (def == 0) return EqualsNoCase(work, "Yes") ? 1 : 0;
  return EqualsNoCase(work, "No") ? 0 : def;
}

// Removes the first accepted occurrence of key with its value, editing text in place. Quoted and
// empty values are overwritten with blanks, while an unquoted value followed by more text is
// closed up.
int PropRemoveKey(char* text, const char* key) {
  if (text == nullptr || key == nullptr) return 0;
  const char* found = Search(text, key, [text](const char* at) {
    return at == text || !IsLetterOrDigit(at[-1]);
  });
  if (found == nullptr) return 0;
  char* at = text + (found - text);
  std::size_t keyLength = std::strlen(key);
  char* value = at + keyLength;
  char c = *value;
  if (IsDelimiter(c)) {
    char* close = std::strchr(value + 1, c);
    char* end = close != nullptr ? close + 1 : value;
    std::memset(at, ' ', static_cast<std::size_t>(end - at));
  } else if (c == ' ' || c == '\0') {
    std::memset(at, ' ', keyLength);
  } else if (char* blank = std::strchr(value, ' ')) {
    std::size_t removed = static_cast<std::size_t>(blank + 1 - at);
    std::size_t rest = std::strlen(blank + 1);
    // The ranges may overlap, hence memmove. For key "A=" in "A=1 B=2", three characters move to
    // the front and the four bytes behind them become zero, which also terminates the shortened
    // text.
    std::memmove(at, blank + 1, rest);
    std::memset(at + rest, 0, removed);
  } else {
    *at = '\0';
  }
  // The length is measured again because the text may have become shorter; blanks left by a key
  // removed at the end go here.
  std::size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\n')) text[--n] = '\0';
  return 1;
}

const char* PropFindKeyword(const char* text, const char* keyword) {
  if (text == nullptr || keyword == nullptr) return nullptr;
  std::size_t n = std::strlen(keyword);
  return Search(text, keyword, [text, n](const char* at) {
    if (at == text) return true;
    char before = at[-1];
    // Past the start of text, a hit needs a break on both sides: "Bold" is taken in "x Bold," but
    // not in "x Boldly". at[n] is at worst the terminator.
    return !IsLetterOrDigit(before) && before != '_' && !IsLetterOrDigit(at[n]);
  });
}

int CssHasProperty(const char* text, const char* name) {
  if (text == nullptr || name == nullptr) return 0;
  const char* at = Search(text, name, [text](const char* p) {
    // The hyphen test keeps "color" from matching within "background-color:red".
    return p == text || (!IsLetterOrDigit(p[-1]) && p[-1] != '-');
  });
  if (at == nullptr) return 0;
  const char* p = at + std::strlen(name);
  while (*p == ' ') ++p;
  return *p == ':' ? 1 : 0;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // tolower needs a value in the unsigned char range, so a negative char is converted first.
    // Unlike Fold, it follows the C locale.
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

bool EndsNoCase(std::string_view text, std::string_view suffix) {
  // The size test must come first, or the subtraction would wrap around.
  return text.size() >= suffix.size() && StartsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

const char* FindNoCase(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr || text[0] == '\0') return nullptr;
  // Search returns null for an empty pattern, so that case is answered here; empty text has
  // already given null.
  if (pattern[0] == '\0') return text;
  return Search(text, pattern, [](const char*) { return true; });
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A count of 0 checks up to the terminator. Text ending before count still passes, as does empty
// text, so a caller needing an exact number of digits must check the length itself.
int IsHexString(const char* text, WORD count) {
  if (text == nullptr) return 0;
  for (std::size_t i = 0; count == 0 || i < count; ++i) {
    char c = text[i];
    if (c == '\0') return 1;
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return 0;
  }
  return 1;
}

// Writes no "=" of its own, so key must bring it. The quote is the first delimiter the value does
// not contain: it's is written as "it's". On failure text is unchanged.
int AppendOptionPair(char* text, std::size_t size, const char* key, const char* value, bool trailingBlank) {
  if (text == nullptr || key == nullptr || value == nullptr) return 0;
  char quote = 0;
  for (const char* q = "'\"|~"; *q != '\0'; ++q) {
    if (std::strchr(value, *q) == nullptr) {
      quote = *q;
      break;
    }
  }
  if (quote == 0) {
    AddInLogMessageText("Option %s left out: its value holds every delimiter\n", 0, key);
    return 0;
  }
  const std::size_t used = std::strlen(text);
  const std::size_t keyLength = std::strlen(key);
  const std::size_t valueLength = std::strlen(value);
  const std::size_t need = keyLength + valueLength + 2 + (trailingBlank ? 1 : 0);
  // The first test keeps the subtraction from wrapping. The room must exceed need, leaving a byte
  // for the terminator: with size 20 and 10 used, a need of 9 fits and 10 does not.
  if (used >= size || size - used <= need) return 0;
  char* out = text + used;
  std::memcpy(out, key, keyLength);
  out += keyLength;
  *out++ = quote;
  std::memcpy(out, value, valueLength);
  out += valueLength;
  *out++ = quote;
  // The key search refuses a key directly after a closing delimiter, so this blank lets another
  // pair follow.
  if (trailingBlank) *out++ = ' ';
  *out = '\0';
  return 1;
}

// An absent key and an empty value both give an empty string; present tells them apart.
std::string OptionValueText(const char* options, const char* key, bool* present) {
  char value[kOptionValueSize];
  const bool found = options != nullptr && GetOptionValue(options, key, value) != 0;
  if (present != nullptr) *present = found;
  return found ? std::string(value) : std::string();
}
