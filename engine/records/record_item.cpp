/*
 * Holds a process-wide pointer to the item's call table; the release store pairs with the acquire
 * load, so a thread that sees the pointer also sees what was written to the table before it.
 */
#include "records/record_item.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <atomic>

namespace {
std::atomic<const RecordItemCalls*> g_calls{nullptr};
}  // namespace

void StoreRecordItemCalls(const RecordItemCalls* calls) {
  g_calls.store(calls, std::memory_order_release);
}

const RecordItemCalls* StoredRecordItemCalls() { return g_calls.load(std::memory_order_acquire); }

bool ReadRecordItemFacts(NurvoRTItem* item, RecordItemFacts* facts) {
  const RecordItemCalls* calls = StoredRecordItemCalls();
  if (!item || !calls) {
    // A null item fails without a log line; on either failure the caller's facts stay unwritten.
    if (item)
      AddInLogMessageText("Record list: no rich-text item calls stored", nnstatus::kGeneralFailure);
    return false;
  }
  *facts = RecordItemFacts{};
  calls->Facts(item, facts);
  return true;
}
