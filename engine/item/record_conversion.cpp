// The item's record conversions: the four NurvoRTItem methods that run the
// conversions of records/canonical_form.h on the item's work buffers, and
// the calls the item stores for the record list (records/record_item.h).
#include "item/record_conversion.h"

#include "item/html_body_print.h"

#include "NurvoRTItem.h"
#include "item/item_state.h"
#include "records/canonical_form.h"
#include "records/record_item.h"
#include "session/memory_pool.h"

namespace {

constexpr const char kItemTag[] = "rtitemi";
constexpr int kResultBuffer = 0;
constexpr int kInputBuffer = 1;

// The item's work buffers, taken from the pool on first use: the result
// buffer, and the input buffer too when asked. False (with a half-made
// pair returned to the pool) when the pool has no memory.
bool WorkBuffers(NurvoRTItem* item, bool withInput) {
  RTItemState* state = item->State;
  if (!state) return false;
  bool made[2] = {};
  for (int i = 0; i < (withInput ? 2 : 1); ++i) {
    if (state->WorkData[i]) continue;
    PoolBlock* block = NurvoAllocBlock(item->Session, __LINE__, kItemTag, kConversionBufferSize, 0);
    if (!block) {
      for (int k = 0; k < 2; ++k) {
        if (!made[k]) continue;
        NurvoDeallocBlock(item->Session, state->WorkBlock[k]);
        state->WorkBlock[k] = nullptr;
        state->WorkData[k] = nullptr;
      }
      return false;
    }
    state->WorkBlock[i] = block;
    state->WorkData[i] = block->Data;
    made[i] = true;
  }
  return true;
}

}  // namespace

BYTE* NurvoRTItem::ConvertToCanonicalData(const void* record, WORD signature, DWORD* length) {
  if (!length || *length > kMaxConvertedRecord || !WorkBuffers(this, true)) return nullptr;
  return ConvertRecordToCanonical(record, signature, length,
                                  static_cast<BYTE*>(State->WorkData[kInputBuffer]),
                                  static_cast<BYTE*>(State->WorkData[kResultBuffer]));
}

BYTE* NurvoRTItem::ConvertFromCanonicalData(const void* record, WORD signature, DWORD* length) {
  if (!length || *length > kMaxConvertedRecord || !WorkBuffers(this, false)) return nullptr;
  return ConvertRecordFromCanonical(record, signature, length,
                                    static_cast<BYTE*>(State->WorkData[kResultBuffer]));
}

WORD NurvoRTItem::NonCanonicalLength(WORD signature, WORD length) {
  return HostFixedSize(signature, length);
}

WORD NurvoRTItem::CanonicalLength(WORD signature, WORD length) {
  return CanonicalFixedSize(signature, length);
}

namespace {

void Facts(NurvoRTItem* item, RecordItemFacts* facts) {
  facts->Session = item->Session;
  facts->NoteHandle = item->NoteHandle;
  facts->NoteId = item->NoteId;
  facts->ItemName = item->ItemName.c_str();
  facts->MimeContainer = item->GetContainerType() == kContainerMime;
  facts->DefaultText = item->State ? &item->State->DefaultText : nullptr;
  facts->OutputRecords = item->State ? &item->State->OutputRecords : nullptr;
}

constexpr RecordItemCalls kItemCalls = {Facts, PrintHtmlBodyForPart};

}  // namespace

void StoreItemRecordCalls() { StoreRecordItemCalls(&kItemCalls); }
