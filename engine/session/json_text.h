// Text inside a JSON string: the two-character escapes, \u00XX for the
// other one-byte controls, and "\/" for the slash (the engine's JSON output
// writes it so everywhere). Bytes from 0x80 on pass unchanged.
#pragma once

#include <string>
#include <string_view>

// The escape a byte takes in a JSON string, written into space; null when
// the byte stands for itself. Inline: the writer calls it for every byte.
inline const char* JsonEscapeOf(unsigned char byte, char (&space)[8]) {
  if (byte >= 0x20 && byte != '"' && byte != '/' && byte != '\\') return nullptr;
  switch (byte) {
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '/': return "\\/";
    case '\\': return "\\\\";
    default: break;
  }
  static const char kHex[] = "0123456789ABCDEF";
  space[0] = '\\';
  space[1] = 'u';
  space[2] = '0';
  space[3] = '0';
  space[4] = kHex[byte >> 4];
  space[5] = kHex[byte & 15];
  space[6] = '\0';
  return space;
}

// text as the inside of a JSON string, appended to out.
void AppendJsonEscaped(std::string_view text, std::string* out);

// text as a whole JSON string, quotes included.
std::string JsonQuoted(std::string_view text);
