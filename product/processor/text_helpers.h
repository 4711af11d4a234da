// Small text routines of the product layer: the bounded copy every fixed
// text area is written through, a case-blind search, the running program's
// name, upper-casing, and the log-safe copy of outside text.
//
// Texts here are LMBCS (the platform's internal character set): a cut never
// splits a multi-byte character, and case changes touch ASCII letters only,
// so the trail bytes of a multi-byte character are never altered.
#pragma once

#include "nnotes/global.h"

#include <cstddef>
#include <string_view>

// Copies text into a fixed area of capacity bytes (terminator included),
// cut on a character boundary so that at most capacity - 1 bytes are kept.
// A null text gives an empty area. Returns the bytes copied.
std::size_t CopyTextBounded(char* area, std::size_t capacity, std::string_view text);
std::size_t CopyTextBounded(char* area, std::size_t capacity, const char* text);

// The same for an array whose size the compiler knows (the record fields).
template <std::size_t N>
std::size_t CopyFixedText(char (&area)[N], std::string_view text) {
  return CopyTextBounded(area, N, text);
}
template <std::size_t N>
std::size_t CopyFixedText(char (&area)[N], const char* text) {
  return CopyTextBounded(area, N, text);
}

// Bytes of the longest prefix of text, at most room bytes, that ends on a
// character boundary.
std::size_t CharacterCut(std::string_view text, std::size_t room);

// First position in text where pattern matches with ASCII letters folded;
// bytes compared as they are otherwise. Null when there is none, when
// either argument is null, or when the text is empty. An empty pattern
// matches at the start of a non-empty text.
const char* FindTextNoCase(const char* text, const char* pattern);

// The full path of the running program into buffer (size bytes): 1, or 0
// with an empty buffer when the platform cannot give it or it does not fit.
int GetModuleName(char* buffer, WORD size);

// What follows the last '\' and then the last '/' of path (the whole path
// when it has neither). Null gives null.
const char* FileNamePart(const char* path);

// Upper-cases the ASCII letters of text in place.
void UpperCaseText(char* text);
// Lower-cases the ASCII letters of text in place.
void LowerCaseText(char* text);

// Copies outside text (subjects, names, paths from messages or notes.ini)
// for a log line: CR, LF and every other control byte become blanks, as
// does a multi-byte character that carries one, and the copy is cut on a
// character boundary to fit capacity bytes. A crafted text therefore cannot
// start a log line of its own. Returns area; a null text gives "".
const char* LogSafeText(const char* text, char* area, std::size_t capacity);

// Capacity of the log-safe copies the product layer makes of one value.
constexpr std::size_t kLogSafeTextSize = 256;

// The log-safe copy of a text read from a note (subject, sender, form),
// which is in the platform's own character set: translated into the native
// character set the log file is written in (UTF-8), cut on a character
// boundary to fit capacity bytes, every control character a blank.
// Returns area; a null text gives "".
const char* LogSafeNoteText(const char* text, char* area, std::size_t capacity);
