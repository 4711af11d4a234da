// One character of each plane in use, for the tests that follow a
// character through the platform's translations and every writer: ASCII,
// Latin-1, Greek, CJK, the numero and euro signs, an emoji and the last
// private-use character. Each with its UTF-8 form, its LMBCS form (a
// character beyond U+FFFF is a UTF-16 surrogate pair in the Unicode group
// 0x14, high byte first; a zero low byte there is written 0xF6 and the high
// byte), its UCS-2 form in host order, and the references the writers give
// it: with entity names (HTML) and numeric only (XHTML with XML entities).
#pragma once

#include <string>

namespace nntest {

struct PlaneCharacter {
  char32_t code;
  std::string utf8;
  std::string lmbcs;
  std::string ucs2;
  std::string html;     // as the HTML writer references it
  std::string numeric;  // as a writer of numeric references only does
};

inline const PlaneCharacter kPlaneCharacters[] = {
    {U'A', "A", "A", std::string("A\0", 2), "A", "A"},
    {0x00FC, "\xC3\xBC", "\x81", std::string("\xFC\0", 2), "&uuml;", "&#252;"},
    {0x03A9, "\xCE\xA9", "\x02\xD5", "\xA9\x03", "&Omega;", "&#937;"},
    {0x4E2D, "\xE4\xB8\xAD", "\x10\x92\x86", "\x2D\x4E", "&#20013;", "&#20013;"},
    {0x2116, "\xE2\x84\x96", "\x05\xB9", "\x16\x21", "&#8470;", "&#8470;"},
    {0x20AC, "\xE2\x82\xAC", "\x14\x20\xAC", "\xAC\x20", "&euro;", "&#8364;"},
    {0x1F600, "\xF0\x9F\x98\x80", "\x14\xD8\x3D\x14\xF6\xDE", std::string("\x3D\xD8\x00\xDE", 4), "&#128512;",
     "&#128512;"},
    {0x10FFFD, "\xF4\x8F\xBF\xBD", "\x14\xDB\xFF\x14\xDF\xFD", "\xFF\xDB\xFD\xDF", "&#1114109;", "&#1114109;"},
};

}  // namespace nntest
