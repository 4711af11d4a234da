// The content ID of a rich-text image (see the header for its form).
#include "session/image_content_id.h"

#include <cctype>
#include <cstdio>

DWORD BuildImageContentId(char* out, DWORD capacity, int typeCode, DWORD pieceNumber,
                          DWORD offset, DWORD noteHigh, DWORD noteLow) {
  if (out == nullptr || capacity == 0) return 0;
  // Type 1, piece 2, offset 0x1F give "_1_00000200001F" plus sixteen hex digits, 31 characters.
  // The precisions are minimums, so larger numbers widen the text.
  int n = std::snprintf(out, capacity, "_%d_%.6lu%.6lX%.8lX%.8lX", typeCode,
                        static_cast<unsigned long>(pieceNumber), static_cast<unsigned long>(offset),
                        static_cast<unsigned long>(noteHigh), static_cast<unsigned long>(noteLow));
  // snprintf returns the full length wanted, so a result equal to capacity already means a cut
  // text.
  if (n < 0 || static_cast<DWORD>(n) >= capacity) {
    out[0] = 0;
    return 0;
  }
  for (char* p = out; *p != 0; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return static_cast<DWORD>(n);
}
