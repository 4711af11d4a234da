// Character-level text helpers of the formula @functions: character sizes,
// counts and offsets, case mapping and comparison without regard to case.
//
// Formula texts are LMBCS. Every @function that counts characters or maps
// case goes through these helpers, so this is the one place that knows the
// character set.
#include "formula_internal.h"

namespace nn::formula {
namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAsciiLetter(char c) { return AsciiUpper(c) != AsciiLower(c); }

} // namespace

std::size_t CharSize(std::string_view s, std::size_t pos) { return pos < s.size() ? 1 : 0; }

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

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// A letter after a non-letter starts a word and goes upper case; the rest
// go lower case.
std::string ProperCase(std::string_view s) {
  std::string out(s);
  bool inWord = false;
  for (char& c : out) {
    bool letter = IsAsciiLetter(c);
    c = letter && !inWord ? AsciiUpper(c) : AsciiLower(c);
    inWord = letter;
  }
  return out;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(AsciiLower(a[i]));
    unsigned char y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

} // namespace nn::formula
