// Translation between the platform character set (LMBCS) and the character
// sets of outside text, into bounded buffers: HTML and attachment names come
// in through TranslateLmbcs; the text of mail headers, attachment names and
// journal lines leaves the engine through TranslateLmbcsForOutput; the code
// point of a character translated into the Unicode set, through Utf16Value.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;

// Translates source (sourceLength bytes, or NLS_NULLTERM for a terminated
// text) into the character set charset (171: UTF-8) in buffer of bufferSize
// bytes: at most bufferSize - 1 bytes of text and a terminator. Returns the
// length written. A result that does not fit is cut after the last whole
// character. With dropControls the characters NUL, LF and CR are left out.
// When the character set cannot be loaded the text is copied unchanged (cut
// on a character boundary, controls dropped as above). A null or empty
// source, or a buffer of 0 bytes, gives 0 (the buffer, when it has room,
// holds an empty text).
WORD TranslateLmbcsForOutput(LSXLsiSession* session, const char* source, WORD sourceLength,
                             char* buffer, WORD bufferSize, WORD charset, int dropControls);

// Translates source (sourceLength bytes; NLS_NULLTERM for a terminated text)
// from the character set charset (171: UTF-8) into LMBCS in buffer of
// bufferSize bytes: at most bufferSize - 1 bytes of text and a terminator.
// Returns the length written. The source is read up to its first NUL. A
// result that does not fit is cut after the last whole character. When the
// set cannot be loaded or the text cannot be measured the source is copied
// unchanged (cut to the room). The first argument is not used. A null
// source or a buffer of 0 bytes gives 0.
WORD TranslateLmbcs(void* unused, const char* source, WORD sourceLength, char* buffer, WORD bufferSize,
                    WORD charset);

// Value of Utf16Value for bytes that are not one character.
constexpr DWORD kNoUtf16Value = 0xFFFFFFFF;
// The code point of one character in the platform's Unicode set (160:
// UTF-16, host order): a 16-bit unit in two bytes, or a surrogate pair in
// four (a character beyond U+FFFF). kNoUtf16Value for any other length and
// for a lone half of a pair.
DWORD Utf16Value(const BYTE* units, WORD bytes);
