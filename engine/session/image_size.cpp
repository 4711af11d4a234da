// Pixel sizes from image bytes.
//
//   GIF   "GIF8?a", WORD width @6, WORD height @8 (little-endian)
//   JPEG  from byte 2: 0xFF fill bytes, a marker byte; 0xC0-0xC3 is a frame
//         header (big-endian height @marker+4, width @marker+6); any other
//         marker is passed with its segment (big-endian length after the
//         marker, counting itself); the scan ends 10 bytes before the end
//   PNG   8-byte signature, IHDR chunk: big-endian width @16, height @20
#include "session/image_size.h"

#include "session/image_types.h"

#include <cstring>

namespace {

WORD Big16(const BYTE* p) { return static_cast<WORD>(p[0] << 8 | p[1]); }
DWORD Big32(const BYTE* p) { return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | p[3]; }

bool GifSize(const BYTE* b, DWORD n, WORD* w, WORD* h) {
  if (n < 10) return false;
  *w = static_cast<WORD>(b[6] | b[7] << 8);
  *h = static_cast<WORD>(b[8] | b[9] << 8);
  return true;
}

bool JpegSize(const BYTE* b, DWORD n, WORD* w, WORD* h) {
  if (n <= kJpegScanTail) return false;
  const DWORD end = n - kJpegScanTail;  // every read below stays before n
  DWORD at = kJpegScanStart;
  while (at < end) {
    if (b[at] != 0xFF) {
      ++at;
      continue;
    }
    while (at < end && b[at] == 0xFF) ++at;  // fill bytes
    if (at >= end) return false;
    BYTE marker = b[at];
    if (marker >= 0xC0 && marker <= 0xC3) {
      *h = Big16(b + at + 4);
      *w = Big16(b + at + 6);
      return true;
    }
    // Markers without a segment: the start of image, restarts, the end.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      ++at;
      continue;
    }
    WORD segment = Big16(b + at + 1);
    if (segment < 2 || segment > end - at) return false;  // a length past the data
    at += 1 + segment;
  }
  return false;
}

bool PngSize(const BYTE* b, DWORD n, WORD* w, WORD* h) {
  if (n < kPngSizeBytes || ImageTypeFromBytes(b, n) != kImageTypePng) return false;
  if (std::memcmp(b + 12, "IHDR", 4) != 0) return false;
  *w = static_cast<WORD>(Big32(b + 16));
  *h = static_cast<WORD>(Big32(b + 20));
  return true;
}

}  // namespace

bool ImageSizeFromBytes(WORD imageType, const BYTE* bytes, DWORD length, WORD* width, WORD* height) {
  if (bytes == nullptr || width == nullptr || height == nullptr) return false;
  WORD w = 0, h = 0;
  bool found = imageType == kImageTypeGif    ? GifSize(bytes, length, &w, &h)
               : imageType == kImageTypeJpeg ? JpegSize(bytes, length, &w, &h)
               : imageType == kImageTypePng  ? PngSize(bytes, length, &w, &h)
                                             : false;
  if (!found) return false;
  *width = w;
  *height = h;
  return true;
}
