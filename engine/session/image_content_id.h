// The content ID of a rich-text image: the one text both the HTML writer
// (as "cid:" + ID in an img source) and the MIME writer (as the image
// part's Content-ID, in angle brackets) build, so that the two always meet.
//
//   "_%d_%.6d%.6X%.8lX%.8lX", upper case:
//   type code (1 GIF, 3 PNG, 2 other; ImageTypeCode), the number of the
//   stored item piece holding the graphic record (0-based), the record's
//   byte offset in that piece, and the two 32-bit words of the note part of
//   the note's UNID, high word first.
#pragma once

#include "nnotes/global.h"

// Capacity of a content ID buffer, terminating zero included. The longest
// ID ("_" code "_" 10 digits, 8 + 16 hex digits) needs 39.
constexpr DWORD kImageContentIdSize = 64;

// Writes the ID into out (capacity bytes, kImageContentIdSize suffice) and
// returns its length; 0 with an empty out when it does not fit.
DWORD BuildImageContentId(char* out, DWORD capacity, int typeCode, DWORD pieceNumber,
                          DWORD offset, DWORD noteHigh, DWORD noteLow);
