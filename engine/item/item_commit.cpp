// Commit and Save of an item (Export is in edit_filters.cpp).
#include "item/item_commit.h"

#include "NurvoRTItem.h"
#include "EngineServices.h"
#include "item/item_backup.h"
#include "item/item_state.h"
#include "session/database_helpers.h"
#include "records/file_resource.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "session/run_failures.h"
#include "records/record_list.h"

#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <cstdio>

namespace {

constexpr WORD kStatusTextSize = 1024;

const char* Label(const NurvoRTItem& item) {
  return item.Session != nullptr ? item.Session->ProductLabel : "Larim";
}

// The platform's text of a status for the user, as Save reports it.
void ReportStatus(STATUS status) {
  char text[kStatusTextSize];
  OSLoadString(NULLHANDLE, status, text, sizeof text);
  ReportMessage(text);
}

void FreePending(NurvoRTItem* item) {
  RTItemState* state = item->State;
  if (state->PendingRecords == nullptr) return;
  if (item->Session != nullptr) {
    FreeItemRecords(item->Session, state->PendingRecords);
    NurvoDealloc(item->Session, state->PendingRecords);
  }
  state->PendingRecords = nullptr;
}

}  // namespace

void (*CommitSeamHook)() = nullptr;

STATUS CommitPendingRecords(NurvoRTItem* item) {
  if (item == nullptr || item->State == nullptr || item->State->PendingRecords == nullptr) {
    return NOERROR;
  }
  if (CommitSeamHook != nullptr) CommitSeamHook();
  RTItemState* state = item->State;
  STATUS status = NOERROR;
  if (item->NoteHandle != NULLHANDLE && !item->ItemName.empty()) {
    ItemBackup backup(item->NoteHandle, item->ItemName);
    status = NSFItemDelete(item->NoteHandle, item->ItemName.c_str(),
                           static_cast<WORD>(item->ItemName.size()));
    // A failed deletion discards the pending records unsaved: the item
    // keeps its stored value.
    if (status == NOERROR) {
      status = SaveItemRecords(state->PendingRecords, item);
      if (status != NOERROR) {
        STATUS restored = backup.Restore();
        AddInLogMessageText("%s: Unable to write item %s (its old value was %s)", status, Label(*item),
                            item->ItemName.c_str(), restored == NOERROR ? "kept" : "lost");
        // A commit memory stopped fails the run, whatever the caller goes
        // on to do with the old value.
        CountNoMemory(status);
        state->FailedCommit = status;
      } else {
        state->FailedCommit = NOERROR;
      }
    }
  }
  FreePending(item);
  return status;
}

void NurvoRTItem::Commit() { CommitPendingRecords(this); }

STATUS NurvoRTItem::Save() {
  if (State == nullptr || NoteHandle == NULLHANDLE) return nnstatus::kItemNotConnected;
  if (State->PendingRecords != nullptr && CacheRecords != 0) CommitPendingRecords(this);
  if (State->FailedCommit != NOERROR) {
    // The note would be stored without the changes the caller made.
    AddInLogMessageText("%s: Note not saved: item %s could not be written", State->FailedCommit,
                        Label(*this), ItemName.c_str());
    return State->FailedCommit;
  }
  // A design element's body would next go through the platform's
  // design-note preparation and check; the stand-in has nothing to prepare.
  // Not forced: a note another writer changed since it was read fails with
  // the platform's conflict, reported below, rather than losing their
  // change to ours.
  STATUS status = NSFNoteUpdate(NoteHandle, 0);
  if (status != NOERROR) {
    ReportStatus(status);
    return status;
  }
  NSFNoteGetInfo(NoteHandle, _NOTE_ID, &NoteId);
  // Lookups by name see a saved design element at once; the save stands
  // whatever the refresh gives.
  WORD noteClass = NOTE_CLASS_DOCUMENT;
  NSFNoteGetInfo(NoteHandle, _NOTE_CLASS, &noteClass);
  if ((noteClass & NOTE_CLASS_ALL) != NOTE_CLASS_DOCUMENT) {
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(NoteHandle, _NOTE_DB, &db);
    RefreshDesignCollection(db);
  }
  return NOERROR;
}
