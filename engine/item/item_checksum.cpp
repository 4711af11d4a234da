// The checksum text of an item: the digits of three sums over its values
// (type words included).
#include "item/item_checksum.h"

#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The last width digits of n, zeros in front when it has fewer.
void PutDigits(char* out, std::uint64_t n, WORD width) {
  // Fills from the right: 1234 gives "234" at width 3 and "001234" at width 6.
  for (WORD i = width; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
}

}  // namespace

STATUS ItemChecksumString(NOTEHANDLE note, const char* itemName, char* buffer, WORD lengthWidth,
                          WORD sumWidth) {
  if (buffer == nullptr) return NOERROR;
  // The buffer must hold one byte more than this: widths 3 and 4 need 11 digits and the closing
  // zero.
  DWORD total = static_cast<DWORD>(lengthWidth) + 2u * sumWidth;
  // With the zeros in place first, an early return still leaves a text of full width.
  std::memset(buffer, '0', total);
  buffer[total] = '\0';
  if (lengthWidth == 0 && sumWidth == 0) return NOERROR;

  std::uint64_t length = 0;
  std::uint64_t byteSum = 0;
  std::uint64_t weighted = 0;
  BLOCKID item{}, value{};
  DWORD valueLength = 0;
  STATUS status = NSFItemInfo(note, itemName, MAXWORD, &item, nullptr, &value, &valueLength);
  if (status != NOERROR) return status;
  for (bool first = true; status == NOERROR; first = false) {
    const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
    if (bytes != nullptr) {
      length += valueLength;
      for (DWORD i = 0; i < valueLength; ++i) {
        byteSum += bytes[i];
        // Weights run from 0 to 127 and start again at byte 128. Swapping two neighbouring bytes
        // that differ leaves byteSum alone but changes this sum.
        if (first) weighted += static_cast<std::uint64_t>(bytes[i]) * (i % 128);
      }
      OSUnlockBlock(value);
    }
    status = NSFItemInfoNext(note, item, itemName, MAXWORD, &item, nullptr, &value, &valueLength);
  }
  // Running out of values is the normal end; another status leaves the zeros.
  if (status != nnstatus::kNotFound) return status;
  // One value of bytes 1, 2, 3, 4 has length 4, sum 10 and weighted sum 0+2+6+12 = 20, so widths 3
  // and 4 give "00400100020".
  PutDigits(buffer, length, lengthWidth);
  PutDigits(buffer + lengthWidth, byteSum, sumWidth);
  PutDigits(buffer + lengthWidth + sumWidth, weighted, sumWidth);
  return NOERROR;
}
