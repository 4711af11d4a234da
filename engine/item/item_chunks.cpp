// Turning a text item into rich text: it waits for the chunk's text append.
#include "item/item_chunks.h"

#include "NurvoRTItem.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

STATUS ConvertTextItemToRichText(NurvoRTItem* item, const char*, DWORD) {
  AddInLogMessageText("%s: Item '%s' is not rich text; turning it into rich text is not available yet",
                      NOERROR, item->Session != nullptr ? item->Session->ProductLabel : "Larim",
                      item->ItemName.c_str());
  return nnstatus::kUnsupported;
}
