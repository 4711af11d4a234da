// Test kit: Windows bitmap files (see bmp_file.h).
#include "support/bmp_file.h"

namespace nntest {

// Builds a bitmap in a zero-filled string of its final size, writing header fields, palette and
// rows in place at computed offsets. PutLe stores a number low byte first; it overwrites and does
// not grow the string, so the bytes must exist already, and size is at most 4. BmpFile uses it for
// the headers and for pixels of 16 bits and more, while smaller pixels are packed into shared
// bytes.
void PutLe(std::string* bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

std::string BmpFile(const BmpPicture& p) {
  const std::size_t info = p.coreHeader ? 12 : 40;
  const std::size_t entry = p.coreHeader ? 3 : 4;
  const std::size_t table = p.bits <= 8 ? p.palette.size() * entry : 0;
  // Rounds the row's bits up to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) /
  // 32 = 3 units, so 12 bytes with 3 of padding.
  const std::size_t stride = (static_cast<std::size_t>(p.width) * p.bits + 31) / 32 * 4;
  const std::size_t offset = 14 + info + table;
  std::string b(offset + stride * p.height, '\0');
  b[0] = 'B';
  b[1] = 'M';
  PutLe(&b, 2, static_cast<std::uint32_t>(b.size()), 4);
  PutLe(&b, 10, static_cast<std::uint32_t>(offset), 4);
  PutLe(&b, 14, static_cast<std::uint32_t>(info), 4);
  if (p.coreHeader) {
    PutLe(&b, 18, p.width, 2);
    PutLe(&b, 20, p.height, 2);
    PutLe(&b, 22, 1, 2);
    PutLe(&b, 24, p.bits, 2);
  } else {
    PutLe(&b, 18, p.width, 4);
    // The cast keeps the two's complement form: a top-down height of 2 is stored as 0xFFFFFFFE.
    PutLe(&b, 22, static_cast<std::uint32_t>(p.topDown ? -p.height : p.height), 4);
    PutLe(&b, 26, 1, 2);
    PutLe(&b, 28, p.bits, 2);
    PutLe(&b, 34, static_cast<std::uint32_t>(stride * p.height), 4);
    if (p.bits <= 8) PutLe(&b, 46, static_cast<std::uint32_t>(p.palette.size()), 4);
  }
  for (std::size_t i = 0; p.bits <= 8 && i < p.palette.size(); ++i) {
    const std::uint32_t c = p.palette[i];
    const std::size_t at = 14 + info + i * entry;
    b[at] = static_cast<char>(c & 0xFF);
    b[at + 1] = static_cast<char>(c >> 8 & 0xFF);
    b[at + 2] = static_cast<char>(c >> 16 & 0xFF);
  }
  for (int y = 0; y < p.height; ++y) {
    // Bottom-up files hold the last line first: of 3 lines, y = 0 goes to stored row 2. The
    // 12-byte header gets a positive height, so topDown has no effect there.
    const int stored = p.topDown && !p.coreHeader ? y : p.height - 1 - y;
    const std::size_t row = offset + stride * static_cast<std::size_t>(stored);
    for (int x = 0; x < p.width; ++x) {
      // at() throws when pixels holds fewer than width * height values.
      const std::uint32_t v = p.pixels.at(static_cast<std::size_t>(y) * p.width + x);
      if (p.bits <= 8) {
        const std::size_t bit = static_cast<std::size_t>(x) * p.bits;
        // The leftmost pixel takes the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0. An
        // index must fit in its bits or it runs into the pixel before it.
        b[row + bit / 8] = static_cast<char>(b[row + bit / 8] | v << (8 - p.bits - bit % 8));
      } else if (p.bits == 16) {
        PutLe(&b, row + 2 * x, v, 2);
      } else if (p.bits == 32) {
        PutLe(&b, row + 4 * x, (v & 0xFF) | (v >> 8 & 0xFF) << 8 | (v >> 16 & 0xFF) << 16 | 0xFFu << 24, 4);
      } else {
        PutLe(&b, row + 3 * x, (v & 0xFF) | (v >> 8 & 0xFF) << 8 | (v >> 16 & 0xFF) << 16, 3);
      }
    }
  }
  return b;
}

}  // namespace nntest
