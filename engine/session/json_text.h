// Text inside a JSON string: the two-character escapes, \u00XX for the
// other one-byte controls, and "\/" for the slash (the engine's JSON output
// writes it so everywhere). Bytes from 0x80 on pass unchanged.
#pragma once

#include <string>
#include <string_view>

// The escape a byte takes in a JSON string, written into space; null when
// the byte stands for itself.
const char* JsonEscapeOf(unsigned char byte, char (&space)[8]);

// text as the inside of a JSON string, appended to out.
void AppendJsonEscaped(std::string_view text, std::string* out);

// text as a whole JSON string, quotes included.
std::string JsonQuoted(std::string_view text);
