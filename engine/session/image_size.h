// The pixel size an image's own bytes give: the logical screen of a GIF,
// the frame header of a JPEG, the IHDR chunk of a PNG.
#pragma once

#include "nnotes/global.h"

// Bytes from the start of a JPEG where the marker scan begins, and the
// bytes before the end where it stops.
constexpr DWORD kJpegScanStart = 2;
constexpr DWORD kJpegScanTail = 10;
// Bytes a PNG needs for its signature and IHDR size.
constexpr DWORD kPngSizeBytes = 24;

// Width and height of the image of that type (1 GIF, 2 JPEG, 3 PNG) from
// its bytes; false (outputs untouched) when they do not show them: a GIF of
// fewer than 10 bytes, a JPEG without a frame header (0xC0 to 0xC3) before
// its last 10 bytes or whose segment lengths run out of the data, a PNG
// without its signature or without IHDR as its first chunk. PNG sizes keep
// their low 16 bits.
bool ImageSizeFromBytes(WORD imageType, const BYTE* bytes, DWORD length, WORD* width, WORD* height);
