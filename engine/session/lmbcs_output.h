// Translation of platform (LMBCS) text into an output character set, into a
// bounded buffer: the text of mail headers, attachment names and journal
// lines leaves the engine through here.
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
