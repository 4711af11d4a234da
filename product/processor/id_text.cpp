// Upper-case hexadecimal forms of 64-bit and 128-bit identifiers.
#include "processor/id_text.h"

#include <cstdio>
#include <cstring>

// Prints the high half of the value and then the low half, each padded with zeros to eight digits.
// The fixed width lets FormatIdPair join two of these texts by position.
void FormatId64(std::uint64_t value, char* output) {
  if (output == nullptr) return;
  std::snprintf(output, kId64TextSize, "%08X%08X", static_cast<unsigned>(value >> 32),
                static_cast<unsigned>(value & 0xFFFFFFFFu));
}

void FormatId64Colon(std::uint64_t value, char* output) {
  if (output == nullptr) return;
  std::snprintf(output, kId64ColonTextSize, "%08X:%08X", static_cast<unsigned>(value >> 32),
                static_cast<unsigned>(value & 0xFFFFFFFFu));
}

int FormatIdPair(const void* pair, char* output, std::size_t capacity, bool noteIdForm, bool skipEmpty) {
  if (output != nullptr && capacity > 0) output[0] = '\0';
  if (pair == nullptr || output == nullptr) return 0;
  DWORD words[4];
  // Copying the 16 bytes out means pair needs no particular alignment.
  std::memcpy(words, pair, sizeof words);
  if (skipEmpty && (words[0] | words[1] | words[2] | words[3]) == 0) return 0;
  std::uint64_t first = Id64FromWords(words[0], words[1]);
  std::uint64_t second = Id64FromWords(words[2], words[3]);
  if (noteIdForm) {
    // 40 bytes are "OF" (2), 17, "-ON" (3), 17 and the terminator.
    if (capacity < kIdPairTextSize) return 0;
    char a[kId64ColonTextSize], b[kId64ColonTextSize];
    FormatId64Colon(first, a);
    FormatId64Colon(second, b);
    std::snprintf(output, capacity, "OF%s-ON%s", a, b);
    return 1;
  }
  // 2 * 17 - 1 = 33: 32 digits and one terminator.
  if (capacity < 2 * kId64TextSize - 1) return 0;
  FormatId64(first, output);
  // Starts at offset 16, over the terminator of the first text.
  FormatId64(second, output + kId64TextSize - 1);
  return 1;
}
