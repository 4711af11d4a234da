// Collections of views: opened on a snapshot of the view's index and read
// in batches of note IDs (rules in nif.h).
#include "nnotes/nif.h"

#include "nnotes/handles.h"
#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "view_eval.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<DWORD> gReadLimit{0};

struct Collection {
  DBHANDLE db = NULLHANDLE;
  NOTEID view = 0;
  std::vector<nn::view::SnapshotEntry> entries;
};

STATUS NotProvided(const char* what) {
  AddInLogMessageText("Views: %s is not supported", nnstatus::kUnsupported, what);
  return nnstatus::kUnsupported;
}

DWORD EntriesPerRead() {
  DWORD most = NIF_READ_MAX_BYTES / sizeof(NOTEID);
  DWORD limit = gReadLimit;
  return limit != 0 && limit < most ? limit : most;
}

std::shared_ptr<Collection> LookupCollection(HCOLLECTION h, STATUS* s) {
  return nn::LookupHandleAs<Collection>(h, nn::HandleKind::Collection, s);
}

} // namespace

STATUS NIFOpenCollection(DBHANDLE hViewDB, DBHANDLE hDataDB, NOTEID viewNoteID, WORD openFlags, DHANDLE hUnreadList,
                         HCOLLECTION* rethCollection, NOTEHANDLE* rethViewNote, UNID* retViewUNID,
                         DHANDLE* rethCollapsedList, DHANDLE* rethSelectedList) {
  if (rethCollection == nullptr) return nnstatus::kBadArgument;
  *rethCollection = 0;
  if (rethViewNote != nullptr) *rethViewNote = NULLHANDLE;
  if (hViewDB != hDataDB) return NotProvided("a view and its documents in two databases");
  if (openFlags != 0) return NotProvided("a collection open flag");
  if (hUnreadList != NULLHANDLE || rethCollapsedList != nullptr || rethSelectedList != nullptr) {
    return NotProvided("an unread, collapsed or selected list");
  }
  auto c = std::make_shared<Collection>();
  c->db = hViewDB;
  c->view = viewNoteID;
  STATUS s = nn::view::ReadSnapshot(hViewDB, viewNoteID, &c->entries);
  if (s != NOERROR) return s;
  NOTEHANDLE viewNote = NULLHANDLE;
  if (rethViewNote != nullptr || retViewUNID != nullptr) {
    s = NSFNoteOpen(hViewDB, viewNoteID, 0, &viewNote);
    if (s != NOERROR) return s;
    if (retViewUNID != nullptr) {
      ORIGINATORID oid;
      NSFNoteGetInfo(viewNote, _NOTE_OID, &oid);
      retViewUNID->File = oid.File;
      retViewUNID->Note = oid.Note;
    }
  }
  DHANDLE h = NULLHANDLE;
  s = nn::RegisterHandle(nn::HandleKind::Collection, c, &h);
  if (s == NOERROR && h > 0xFFFF) {
    nn::ReleaseHandle(h, nn::HandleKind::Collection);
    s = nnstatus::kNoMemory;
  }
  if (s != NOERROR) {
    if (viewNote != NULLHANDLE) NSFNoteClose(viewNote);
    return s;
  }
  *rethCollection = static_cast<HCOLLECTION>(h);
  if (rethViewNote != nullptr) {
    *rethViewNote = viewNote;
  } else if (viewNote != NULLHANDLE) {
    NSFNoteClose(viewNote);
  }
  return NOERROR;
}

STATUS NIFReadEntries(HCOLLECTION hCollection, COLLECTIONPOSITION* indexPos, WORD skipNavigator, DWORD skipCount,
                      WORD returnNavigator, DWORD returnCount, DWORD returnMask, DHANDLE* rethBuffer,
                      WORD* retBufferLength, DWORD* retNumEntriesSkipped, DWORD* retNumEntriesReturned,
                      WORD* retSignalFlags) {
  if (rethBuffer != nullptr) *rethBuffer = NULLHANDLE;
  if (retBufferLength != nullptr) *retBufferLength = 0;
  if (retNumEntriesSkipped != nullptr) *retNumEntriesSkipped = 0;
  if (retNumEntriesReturned != nullptr) *retNumEntriesReturned = 0;
  if (retSignalFlags != nullptr) *retSignalFlags = 0;
  STATUS s;
  auto c = LookupCollection(hCollection, &s);
  if (!c) return s;
  if (indexPos == nullptr) return nnstatus::kBadArgument;
  if ((skipCount != 0 && skipNavigator != NAVIGATE_NEXT) || returnNavigator != NAVIGATE_NEXT) {
    return NotProvided("a navigator other than next");
  }
  if (returnMask != READ_MASK_NOTEID) return NotProvided("a read mask other than note IDs");
  if (indexPos->Level != 0 && indexPos->Tumbler[0] != 0) return NotProvided("a position below the top level");
  const DWORD total = static_cast<DWORD>(c->entries.size());
  DWORD position = std::min(indexPos->Tumbler[0], total + 1);
  DWORD skipped = std::min<DWORD>(skipCount, total + 1 - position);
  position += skipped;
  if (position == 0) position = 1;  // reading from before the first entry starts at it
  DWORD available = position <= total ? total - position + 1 : 0;
  DWORD count = std::min({returnCount, available, EntriesPerRead()});
  if (count > 0 && rethBuffer != nullptr) {
    DHANDLE h;
    s = OSMemAlloc(0, count * sizeof(NOTEID), &h);
    if (s != NOERROR) return s;
    auto* ids = static_cast<NOTEID*>(OSLockObject(h));
    for (DWORD i = 0; i < count; ++i) ids[i] = c->entries[position - 1 + i].noteId;
    OSUnlockObject(h);
    *rethBuffer = h;
    if (retBufferLength != nullptr) *retBufferLength = static_cast<WORD>(count * sizeof(NOTEID));
  }
  DWORD last = count > 0 ? position + count - 1 : std::min(position, total);
  indexPos->Level = 0;
  indexPos->Tumbler[0] = last;
  if (retNumEntriesSkipped != nullptr) *retNumEntriesSkipped = skipped;
  if (retNumEntriesReturned != nullptr) *retNumEntriesReturned = count;
  if (retSignalFlags != nullptr && last < total) *retSignalFlags = SIGNAL_MORE_TO_DO;
  return NOERROR;
}

STATUS NIFCloseCollection(HCOLLECTION hCollection) {
  return nn::ReleaseHandle(hCollection, nn::HandleKind::Collection);
}

STATUS NIFUpdateCollection(HCOLLECTION hCollection) {
  STATUS s;
  if (!LookupCollection(hCollection, &s)) return s;
  return NotProvided("NIFUpdateCollection");
}

namespace nn {

void SetViewReadLimit(DWORD entries) { gReadLimit = entries; }

DWORD ViewNotesEvaluated() { return view::EvaluatedCount(); }

STATUS ReadViewEntryTexts(HCOLLECTION hCollection, std::vector<ViewEntryText>* out) {
  STATUS s;
  auto c = LookupCollection(hCollection, &s);
  if (!c) return s;
  out->clear();
  for (const auto& e : c->entries) out->push_back(ViewEntryText{e.noteId, e.values});
  return NOERROR;
}

} // namespace nn
