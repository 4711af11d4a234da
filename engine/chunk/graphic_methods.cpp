// Chunk methods over graphics: bringing attachment-stored graphics inline
// and converting legacy bitmaps before a chunk is rendered.
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/chunk_pass.h"
#include "chunk/graphic_operations.h"
#include "records/record_list.h"
#include "records/signatures.h"

#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <cstring>

namespace {

constexpr char kInline[] = "inline";

bool HasAttachments(const NurvoRTItem* item) {
  return item != nullptr && item->NoteHandle != NULLHANDLE &&
         NSFItemInfo(item->NoteHandle, "$FILE", MAXWORD, nullptr, nullptr, nullptr, nullptr) == NOERROR;
}

// False when the item's records hold no bitmap header: the bitmap walk
// would only write every record back as it was. The records are loaded as
// the walk would load them.
bool MayHoldBitmaps(NurvoRTItem* item) {
  ItemRecords* records = item != nullptr ? RecordsOf(item) : nullptr;
  if (records == nullptr) return true;
  for (RecordNode* node = NextRecord(records, nullptr); node != nullptr; node = NextRecord(records, node)) {
    if (node->Signature == cdsig::kBitmapHeader) return true;
  }
  return false;
}

}  // namespace

// Letters: 'S' the storage walk (only when the note has attachments), 'B'
// the bitmap walk; none (null or empty) both. Case matters. The outcome is
// in the status word.
void NurvoRTChunk::ConvertBitmaps(const char* letters) {
  StatusWord = NOERROR;
  bool none = letters == nullptr || letters[0] == 0;
  bool storage = none || std::strchr(letters, 'S') != nullptr;
  bool bitmaps = none || std::strchr(letters, 'B') != nullptr;
  if (storage && HasAttachments(Item)) RunWalk(kOpGraphicStorage, kSubCodeStorageWalk, 0, 0, 0, kInline, nullptr);
  if (!bitmaps || !MayHoldBitmaps(Item)) return;
  STATUS storageStatus = StatusWord;
  RunWalk(kOpConvertBitmaps, 0, 0, 0, 0, none ? "" : letters, nullptr);
  if (StatusWord == NOERROR) StatusWord = storageStatus;
}
