// Readers of option strings: texts of key=value pairs such as
//   UseStyleSheet=Yes Charset='utf-8' Wrap=72
// handed to engine methods. There is no table of keys: each operation asks
// for the keys it knows (the key text includes its '=') and ignores the rest.
//
// Keys match without regard to ASCII letter case, at the start of the string
// or after a character that is neither an ASCII letter or digit nor one of
// the four delimiters (double quote, single quote, '|', '~'). A value that
// starts with a delimiter runs to the next occurrence of the same character
// (or the end); any other value runs to the next blank (character 32 only)
// or the end. The key search passes over a quoted value (a delimiter right
// after an '=') whole, so nothing inside quotes is taken for a key; the key
// remover keeps its own search. Values are cut to fit the reader's buffer and always
// zero-terminated. Nothing reads past the end of the option text.
//
// The functions are stateless and allocate nothing; OptionKeyFilter keeps
// a few bits about one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nnotes/global.h"

// Buffer of GetOptionValue and PropGetFlagWords: values up to 4095 characters.
constexpr WORD kOptionValueSize = 4096;
// Work buffer of PropGetFlag, PropGetNumber and PropGetBool: values up to 10
// characters ("Yes", "No" and numbers need no more).
constexpr WORD kOptionWordSize = 11;

// 1 when key is present (its value, possibly empty, is in buffer of
// kOptionValueSize bytes); 0 when it is absent or string or key is null
// (buffer untouched).
int GetOptionValue(const char* options, const char* key, char* buffer);
// For a reader that asks one option text for many keys: which keys the
// text cannot hold, told from the first two characters of the key (the
// first alone for a one-character key) against those at each place where
// the value readers take a key to start. MayHold is false only for a key
// GetOptionValue does not find in the text, so such a key needs no search.
// The text must not change while the filter is used.
class OptionKeyFilter {
 public:
  explicit OptionKeyFilter(const char* options);
  bool MayHold(const char* key) const;

 private:
  // Bit of a pair of characters (without regard to case; pairs may share).
  static unsigned PairBit(char first, char second);
  template <std::size_t N>
  static void Set(std::uint64_t (&bits)[N], unsigned i) {
    bits[i / 64 % N] |= std::uint64_t{1} << (i % 64);
  }
  template <std::size_t N>
  static bool Has(const std::uint64_t (&bits)[N], unsigned i) {
    return (bits[i / 64 % N] >> (i % 64) & 1) != 0;
  }
  std::uint64_t firsts_[4] = {};   // one bit for each character
  std::uint64_t pairs_[16] = {};  // PairBit
};
// As GetOptionValue into a buffer of size bytes (value cut to size - 1).
int PropGetValue(const char* options, const char* key, char* buffer, WORD size);
// flags with bit set for the value "Yes", cleared for "No" (any case);
// unchanged when the key is absent, the value empty or anything else.
// work: kOptionWordSize bytes.
DWORD PropGetFlag(const char* options, const char* key, char* work, DWORD bit, DWORD flags);
// flags with bit set when the value equals yesWord ("Yes" when null). With a
// noWord, bit cleared only for that value; without one, cleared for every
// other value (the empty value too). Unchanged when the key is absent.
// work: kOptionValueSize bytes.
DWORD PropGetFlagWords(const char* options, const char* key, char* work, DWORD bit, DWORD flags,
                       const char* yesWord, const char* noWord);
// The value as a 16-bit number within [minimum, maximum]; def when the key
// is absent or its value empty. The value is read as a signed decimal
// number (leading white space and a sign allowed, no digits read as 0) and
// taken modulo 65536, so -1 reads as 65535. work: kOptionWordSize bytes.
WORD PropGetNumber(const char* options, const char* key, char* work, WORD minimum,
                   WORD maximum, WORD def);
// def 0: 1 for "Yes", else 0. Non-zero def: 0 for "No", else def. def when
// the key is absent or its value empty. work: kOptionWordSize bytes.
int PropGetBool(const char* options, const char* key, char* work, int def);
// Removes key and its value from text in place (a quoted value is blanked,
// an unquoted one cut out with the blank after it), then trims trailing
// blanks and line ends. Here a key is found at the start or after any
// character that is not an ASCII letter or digit. 1 when removed.
int PropRemoveKey(char* text, const char* key);
// First whole-word occurrence of keyword (any case): at the start of text,
// or after a character that is neither letter, digit nor '_' and before one
// that is not a letter or digit (or the end). Null when none.
const char* PropFindKeyword(const char* text, const char* keyword);
inline char* PropFindKeyword(char* text, const char* keyword) {
  return const_cast<char*>(PropFindKeyword(static_cast<const char*>(text), keyword));
}
// 1 when the first occurrence of name (any case) that is not preceded by a
// letter, digit or '-' is followed, after any blanks, by ':'; else 0.
int CssHasProperty(const char* text, const char* name);
// First occurrence of pattern in text without regard to ASCII case; an empty
// pattern matches at the start. Null for a null or empty text or null pattern.
const char* FindNoCase(const char* text, const char* pattern);
inline char* FindNoCase(char* text, const char* pattern) {
  return const_cast<char*>(FindNoCase(static_cast<const char*>(text), pattern));
}
// True when text starts (ends) with prefix (suffix) without regard to ASCII
// case.
bool StartsNoCase(std::string_view text, std::string_view prefix);
bool EndsNoCase(std::string_view text, std::string_view suffix);
// GetOptionValue as a string: the value, "" when the key is absent (then
// *present, when given, is false). Null options hold no key.
std::string OptionValueText(const char* options, const char* key, bool* present = nullptr);
// Appends key (with its '=' and any blank before it) and value quoted by the
// first of ' " | ~ the value lacks, and a blank after it when trailingBlank,
// to the text in a buffer of size bytes. 1 when appended; 0, the text
// unchanged, when the pair does not fit whole or the value holds all four
// delimiters (that is logged). A value so quoted reads back unchanged, and
// cannot add keys of its own.
int AppendOptionPair(char* text, std::size_t size, const char* key, const char* value, bool trailingBlank = false);
// The value of one hexadecimal digit; -1 for any other character.
int HexDigitValue(char c);
// 1 when the first count characters (all when count is 0, up to the end of
// the text) are hexadecimal digits; 0 otherwise and for a null text.
int IsHexString(const char* text, WORD count);
