// Legacy bitmap conversion: the rich-text bitmap records of one picture,
// added one by one in canonical form (packed, little-endian), become a
// GIF89a image handed to the caller's output routine in pieces.
//
// Records (offsets from the start of the record, header included):
//   149 bitmap header   LSIG (6); destination size, crop size (4 WORDs);
//                       WORD flags @14; WORD, DWORD reserved; WORD width @22,
//                       height @24, bits per pixel @26 (1, 8 or 16), samples
//                       per pixel @28, bits per sample @30, segment count
//                       @32, colour count @34, pattern count @36  (38 bytes)
//   150 bitmap segment  LSIG (6); 8 bytes reserved; WORD scan lines @14;
//                       WORD data size @16; the data @18
//   151 colour table    LSIG (6); then 3-byte entries red, green, blue
//   152 pattern table   LSIG (6); then 24-byte entries, each 8 pixels at the
//                       bitmap's depth (1, 8 or 16 bytes used)
//   197                 not converted: answers kBitmapNotConverted
//
// Pixels: 1 bit, 8 a byte, the highest bit leftmost (a colour table of two
// entries, else black and white); 8 bits, an index into the colour table
// (the 16 standard colours without one); 16 bits, a little-endian word of
// 5-bit red, green and blue (red highest). Each scan line of a segment is
// run-length coded in units (a byte for 1 and 8 bits, a word for 16), by
// the two top bits of a control byte:
//   00cccccc             c units follow as they are
//   01cccccc cccccccc p  14-bit count of the 8 pixels of pattern entry p
//   10cccccc cccccccc u  14-bit count of unit u
//   11cccccc u           6-bit count of unit u
// A segment holds whole lines.
//
// The GIF is exact for 1- and 8-bit pictures and for 16-bit pictures of at
// most 256 colours; 16-bit pictures with more are mapped onto a 6x6x6 colour
// cube (logged). A run past its line, an index past its table, data short
// of its lines, more than kBitmapGifMaxPixels pixels or a record shorter
// than its fields gives kBitmapNotConverted (1173) and a log line.
#pragma once

#include "nnotes/global.h"

// Largest picture converted, in pixels (64 Mi: 64 MiB of indexes).
constexpr DWORD kBitmapGifMaxPixels = 64u * 1024 * 1024;

using BITMAPGIFHANDLE = DHANDLE;

// Receives the GIF in pieces; a non-zero result stops the conversion and is
// returned by BitmapGifConvert.
using BitmapGifOutput = STATUS (*)(void* context, const BYTE* bytes, DWORD length);

extern "C" {
NN_EXPORT STATUS BitmapGifCreate(BITMAPGIFHANDLE* retHandle);
// Adds one record (header first, canonical form, length bytes).
NN_EXPORT STATUS BitmapGifAddRecord(BITMAPGIFHANDLE handle, const void* record, DWORD length);
// Decodes what was added and writes the GIF through output.
NN_EXPORT STATUS BitmapGifConvert(BITMAPGIFHANDLE handle, BitmapGifOutput output, void* context);
NN_EXPORT STATUS BitmapGifRelease(BITMAPGIFHANDLE handle);
}

namespace nn {
// Bytes per output piece (tests use small ones); 0 restores the default of
// 16384.
NN_EXPORT void SetBitmapGifPieceSize(DWORD bytes);
// Writes the GIF through giflib instead of the conversion's own encoder
// (tests compare the two byte for byte); false restores the default.
NN_EXPORT void UseLibraryGifEncoder(bool on);
}  // namespace nn
