// Character-level text helpers of the formula @functions: character sizes,
// counts and offsets, case mapping and the language's text comparison.
//
// Formula texts are LMBCS. Every @function that counts characters, maps
// case or compares texts goes through these helpers, so this is the one
// place that knows the character set. Case mapping of texts beyond ASCII
// goes through Unicode (ICU) and back.
#include "formula_internal.h"

#include "nnotes/nls.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace nn::formula {
namespace {

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

enum class CaseMap { Upper, Lower, Proper };

// Maps code point by code point; a letter after a non-letter starts a word.
std::string MapCase(std::string_view lmbcs, CaseMap how) {
  if (IsAscii(lmbcs)) {
    std::string out(lmbcs);
    bool inWord = false;
    for (char& c : out) {
      bool letter = AsciiUpper(c) != AsciiLower(c);
      bool upper = how == CaseMap::Upper || (how == CaseMap::Proper && letter && !inWord);
      c = upper ? AsciiUpper(c) : AsciiLower(c);
      inWord = letter;
    }
    return out;
  }
  std::string utf8 = LmbcsToUtf8(lmbcs);
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(utf8);
  icu::UnicodeString out;
  bool inWord = false;
  for (int32_t i = 0; i < in.length(); i = in.moveIndex32(i, 1)) {
    UChar32 c = in.char32At(i);
    bool letter = u_isalpha(c) != 0;
    bool upper = how == CaseMap::Upper || (how == CaseMap::Proper && letter && !inWord);
    out.append(upper ? u_toupper(c) : u_tolower(c));
    inWord = letter;
  }
  std::string mapped;
  out.toUTF8String(mapped);
  return Utf8ToLmbcs(mapped);
}

} // namespace

std::size_t CharSize(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  std::size_t n = LmbcsCharLength(reinterpret_cast<const BYTE*>(s.data()) + pos, s.size() - pos);
  return n == 0 ? 1 : n;
}

std::size_t CharCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size(); pos += CharSize(s, pos)) ++count;
  return count;
}

std::size_t ByteOffset(std::string_view s, std::size_t chars) {
  std::size_t pos = 0;
  for (; chars > 0 && pos < s.size(); --chars) pos += CharSize(s, pos);
  return pos;
}

std::size_t FindText(std::string_view s, std::string_view sub, std::size_t from) {
  for (std::size_t pos = 0; s.size() - pos >= sub.size();) {
    if (pos >= from && s.compare(pos, sub.size(), sub) == 0) return pos;
    if (pos == s.size()) break;
    pos += CharSize(s, pos);
  }
  return std::string_view::npos;
}

std::vector<std::string> SplitChars(std::string_view s) {
  std::vector<std::string> chars;
  for (std::size_t pos = 0; pos < s.size(); pos += CharSize(s, pos)) {
    chars.emplace_back(s.substr(pos, CharSize(s, pos)));
  }
  return chars;
}

std::string UpperCase(std::string_view s) { return MapCase(s, CaseMap::Upper); }
std::string LowerCase(std::string_view s) { return MapCase(s, CaseMap::Lower); }
std::string ProperCase(std::string_view s) { return MapCase(s, CaseMap::Proper); }

int CompareText(std::string_view a, std::string_view b, bool respectCase) {
  return LmbcsCompare(a, b, NLS_COMPARE_ACCENT | (respectCase ? NLS_COMPARE_CASE : 0));
}

} // namespace nn::formula
