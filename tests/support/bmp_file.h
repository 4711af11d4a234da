// Test kit: Windows bitmap files built from a picture description, for the
// platform's BMP import filter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nntest {

struct BmpPicture {
  int width = 0;
  int height = 0;                      // lines; stored top line first when topDown
  int bits = 24;                       // 1, 4, 8, 16, 24 or 32
  bool topDown = false;                // a negative height in the header
  bool coreHeader = false;             // the 12-byte header (3-byte table entries)
  std::vector<std::uint32_t> palette;  // 0xRRGGBB, for 1 to 8 bits
  // Top line first: palette indexes for 1 to 8 bits, 0xRRGGBB for 24 and
  // 32 (stored blue, green, red and a fourth byte 0xFF the format does not
  // read), 0x0RRRRRGGGGGBBBBB words for 16.
  std::vector<std::uint32_t> pixels;
};

// The file's bytes: file header, info header (40 bytes, or 12), the
// palette, then the rows padded to 4 bytes.
std::string BmpFile(const BmpPicture& picture);

// Offsets of header fields in a file BmpFile made with the 40-byte header.
constexpr std::size_t kBmpFileSize = 2, kBmpDataOffset = 10, kBmpInfoSize = 14, kBmpWidth = 18,
                      kBmpHeight = 22, kBmpPlanes = 26, kBmpBits = 28, kBmpCompression = 30,
                      kBmpImageSize = 34, kBmpColoursUsed = 46, kBmpColoursImportant = 50;

// Puts a little-endian value of the given bytes at the offset.
void PutLe(std::string* bytes, std::size_t at, std::uint32_t value, int size);

}  // namespace nntest
