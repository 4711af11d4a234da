// The item's hold on its chunks, before the chunk object exists: no default
// chunk, nothing to attach, detach or destroy, and text items wait.
#include "item/item_chunks.h"

#include "NurvoRTItem.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

NurvoRTChunk* DefineDefaultChunk(NurvoRTItem*) { return nullptr; }

void AttachChunkToItem(NurvoRTChunk*, NurvoRTItem*) {}

void DetachChunk(NurvoRTChunk*) {}

void DestroyChunk(NurvoRTChunk*) {}

void DestroyChunksOfItem(LSXLsiSession*, NurvoRTItem*) {}

STATUS ConvertTextItemToRichText(NurvoRTItem* item, const char*, DWORD) {
  AddInLogMessageText("%s: Item '%s' is not rich text; turning it into rich text is not available yet",
                      NOERROR, item->Session != nullptr ? item->Session->ProductLabel : "Larim",
                      item->ItemName.c_str());
  return nnstatus::kUnsupported;
}
