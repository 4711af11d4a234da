// Upper-case hexadecimal forms of the platform's 64-bit identifiers (a
// replica ID, a database or note stamp) and of 128-bit pairs of them (a
// UNID), as link texts and file names show them.
//
// A 64-bit identifier is two 32-bit words, the low word first in memory
// (the platform's Innards[0], Innards[1]); its text shows the high word
// first.
#pragma once

#include "nnotes/global.h"

#include <cstddef>
#include <cstdint>

// Room, terminator included, for each form.
constexpr std::size_t kId64TextSize = 17;       // 16 digits
constexpr std::size_t kId64ColonTextSize = 18;  // 8 digits ':' 8 digits
constexpr std::size_t kIdPairTextSize = 40;     // "OF" 17 "-ON" 17, the longer form

// Builds the 64-bit value of an identifier stored as two words, low first.
constexpr std::uint64_t Id64FromWords(DWORD low, DWORD high) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// 16 upper-case digits, high word first ("0000ABCD00001234"). The output
// must hold kId64TextSize bytes.
void FormatId64(std::uint64_t value, char* output);
// "0000ABCD:00001234"; the output must hold kId64ColonTextSize bytes.
void FormatId64Colon(std::uint64_t value, char* output);

// Formats the two identifiers stored at pair (16 bytes: two identifiers of
// two words each, as in a UNID) into output of capacity bytes. Note-ID
// form: "OF" + first with a colon + "-ON" + second with a colon; otherwise
// the 32 digits of the two. With skipEmpty and 16 zero bytes the output is
// empty and the result 0. A null pair or output, or a capacity below the
// form's size, gives 0 (and an empty output when there is one). 1 when
// written.
int FormatIdPair(const void* pair, char* output, std::size_t capacity, bool noteIdForm, bool skipEmpty);
