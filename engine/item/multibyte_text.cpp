// Looking for multi-byte characters in the text records of an item.
#include "item/multibyte_text.h"

#include "NurvoRTItem.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "session/session_globals.h"

#include "nnotes/nls.h"
#include "records/signatures.h"

#include <algorithm>
#include <cstring>

using namespace cdsig;

namespace {

constexpr DWORD kTextHeader = 8;       // signature, length, font id
constexpr DWORD kTextBytesLooked = 200;  // record bytes looked at per record
constexpr int kTextRecordsLooked = 50;
constexpr int kMultibyteCharactersNeeded = 5;

}  // namespace

int RichTextHasMultibyteText(NurvoRTItem* item, int firstOnly) {
  if (item == nullptr || item->DefaultChunk == nullptr || item->State == nullptr) return 0;
  ItemRecords* list = item->State->PendingRecords;
  if (list == nullptr) return 0;
  NLS_PINFO info = item->Session != nullptr && item->Session->Globals != nullptr
                       ? item->Session->Globals->CharsetInfo
                       : NLS_current_info();
  int needed = firstOnly != 0 ? 1 : kMultibyteCharactersNeeded;
  int found = 0;
  int examined = 0;
  for (RecordNode* node = list->FirstNode; node != nullptr && examined < kTextRecordsLooked;
       node = NextRecord(list, node)) {
    if (node->Signature != kText && node->Signature != kBidiText) continue;
    if (node->Length <= kTextHeader || node->Data == nullptr) continue;
    ++examined;
    DWORD end = std::min(node->Length, kTextBytesLooked);
    for (DWORD at = kTextHeader; at < end;) {
      const BYTE* c = node->Data + at;
      // The platform reads up to four bytes of a character: give it a copy
      // that ends where the bytes looked at end.
      BYTE window[4] = {};
      std::memcpy(window, c, std::min<DWORD>(sizeof window, end - at));
      DWORD size = std::max<DWORD>(1, NLS_char_size(window, info));
      size = std::min(size, end - at);
      if (size >= 2 && c[0] >= 4 && c[0] != 0x14 && ++found >= needed) return 1;
      at += size;
    }
  }
  return 0;
}
