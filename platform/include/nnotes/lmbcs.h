// LMBCS lengths for C++ callers that meet text cut at any byte (cache
// segments, the end of a record): how many bytes the character at a place
// asks for.
//
// A character beyond U+FFFF is a UTF-16 surrogate pair in the Unicode group
// 0x14: two three-byte group characters, the first half (U+D800-U+DBFF)
// then the second (U+DC00-U+DFFF). nn::LmbcsCharLength, NLS_char_size,
// NLS_string_bytes and NLS_string_chars count the pair as one character of
// six bytes, so no walk or cut parts its halves; a lone half is a character
// of three bytes that translates to the set's mark.
#pragma once

#include "nnotes/global.h"

#include <cstddef>

namespace nn {
// Bytes of the LMBCS character at p as its bytes declare it, more than
// avail when the end of the avail bytes cuts it: its group byte asks for
// more, or it is the first half of a surrogate pair (6) whose second half
// may follow. A character cut by a NUL ends there, as LmbcsCharLength has
// it; 0 when avail is 0.
NN_EXPORT std::size_t LmbcsDeclaredLength(const BYTE* p, std::size_t avail);
} // namespace nn
