// JoinTextList over the platform's list-entry call.
#include "writer/text_list.h"

#include "nnotes/textlist.h"

#include <cstring>

// Bounded by the room in dest; the terminator always has its byte, also
// with an empty separator (the room test reserves at least one byte after
// the last entry).
WORD JoinTextList(const void* list, char* dest, const char* separator, WORD size) {
  if (dest == nullptr || size == 0) return 0;
  dest[0] = '\0';
  if (list == nullptr) return 0;
  if (separator == nullptr) separator = "";
  const std::size_t sepLength = std::strlen(separator);
  const std::size_t reserve = sepLength > 0 ? sepLength : 1;
  std::size_t used = 0;
  auto finish = [&]() {
    std::size_t length = used > sepLength ? used - sepLength : 0;
    dest[length] = '\0';
    return static_cast<WORD>(length);
  };
  WORD count = ListGetNumEntries(list, FALSE);
  for (WORD i = 0; i < count; ++i) {
    char* text = nullptr;
    WORD length = 0;
    STATUS status = ListGetText(list, FALSE, i, &text, &length);
    if (status != 0) {
      finish();
      return static_cast<WORD>(status & 0x3FFF);
    }
    if (std::size_t(used) + length + reserve > size) break;
    std::memcpy(dest + used, text, length);
    used += length;
    std::memcpy(dest + used, separator, sepLength);
    used += sepLength;
  }
  return finish();
}
