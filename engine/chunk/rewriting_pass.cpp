// The rewriting half of an operation pass. A rewriting pass writes every
// record of the item, changed or not, through the record writer into a new
// list: the records of matched ranges as the record step decides, the
// others in runs from the copy mark (before each range, and after the last
// one). The new list replaces the item's only when the whole pass
// succeeded; until then the item's list is not changed, except for the drop
// marks of the removal operations, which a failed pass clears again.
#include "chunk/rewriting_pass.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/attachment_cleanup.h"
#include "chunk/chunk_elements.h"
#include "chunk/pass_context.h"
#include "records/record_fields.h"
#include "chunk/removal_operations.h"
#include "compose/record_writer.h"
#include "item/item_commit.h"
#include "item/item_state.h"
#include "session/memory_pool.h"
#include "records/record_list.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/status.h"
#include "records/signatures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace cdsig;

namespace {

constexpr const char kSourceName[] = "rtproc";
// Limits of a record a rewriting pass writes.
constexpr WORD kLowestSignature = 82;
constexpr DWORD kLongestRecord = 65536;


void FreeOutputList(NurvoRTItem* item) {
  ItemRecords*& out = item->State->OutputRecords;
  if (!out) return;
  FreeItemRecords(item->Session, out);
  NurvoDealloc(item->Session, out);
  out = nullptr;
}

void ClearDropMarks(ItemRecords* list) {
  for (RecordNode* n = list ? list->FirstNode : nullptr; n; n = n->Next) n->Flags &= ~kNodeMarked;
}

// Writes the records numbered first .. last - 1 (last 0: to the end).
// Before a paragraph reference, a displaced definition of its id when asked.
// The count goes on from where the last copy stopped when first lies
// beyond it: a walk's copies follow one another, so they cost what they
// copy rather than the item's length each.
STATUS CopyRecords(ChunkPassContext* x, DWORD first, DWORD last, bool displaced) {
  SessionGlobals* globals = x->Session->Globals;
  DWORD number = 0;
  RecordNode* n = x->Records ? x->Records->FirstNode : nullptr;
  if (x->CopyResumeNode != nullptr && x->CopyResumeList == x->Records && first > x->CopyResumeNumber) {
    n = x->CopyResumeNode;
    number = x->CopyResumeNumber;
  }
  for (; n; n = n->Next) {
    ++number;
    if (last != 0 && number >= last) {
      x->CopyResumeList = x->Records;
      x->CopyResumeNode = n;
      x->CopyResumeNumber = number - 1;
      break;
    }
    if (number < first) continue;
    if (displaced && n->Signature == cdsig::kPabReference) {
      WORD id = recfield::Word(n, 2);
      for (DWORD i = 0; i < globals->DisplacedPabDefCount; ++i) {
        const BYTE* def = globals->DisplacedPabDefs[i];
        if (recfield::Word(def, kDisplacedPabDefSize, 4) != id) continue;
        DWORD length = std::min<DWORD>(recfield::Word(def, kDisplacedPabDefSize, 2),
                                       kDisplacedPabDefSize);
        STATUS status = WriteCDRecord(def, cdsig::kPabDefinition, length, &x->Writer);
        if (status != NOERROR) return status;
      }
    }
    STATUS status = WriteCDRecord(n->Data, n->Signature, n->Length, &x->Writer);
    if (status != NOERROR) return status;
  }
  return NOERROR;
}

bool IsEmptyText(const RecordNode* n) {
  return n && n->Signature == cdsig::kText && n->Length == cdoff::kTextStart;
}
bool IsText(const RecordNode* n) { return n && n->Signature == cdsig::kText; }
bool IsTextBegin(const RecordNode* n) { return IsBeginOf(n, cdsig::kText); }
bool IsTextEnd(const RecordNode* n) { return IsEndOf(n, cdsig::kText); }
RecordNode* After(const RecordNode* n, int steps) {
  RecordNode* r = const_cast<RecordNode*>(n);
  for (int i = 0; r && i < steps; ++i) r = r->Next;
  return r;
}

// An empty text group between text: BEGIN(text), an empty text, not
// followed by text, with text before it or text three records on.
bool IsRemovableTextGroup(const RecordNode* n, const NurvoRTItem* item) {
  if (!item->AutoMergeText || !IsTextBegin(n)) return false;
  const RecordNode* empty = n->Next;
  if (!IsEmptyText(empty) || IsText(empty->Next)) return false;
  const RecordNode* later = After(empty, 3);
  return IsText(n->Prev) || IsTextEnd(n->Prev) || IsText(later) || IsTextBegin(later);
}

}  // namespace

STATUS StartRewritingPass(ChunkPassContext* x) {
  NurvoRTItem* item = x->Item;
  LSXLsiSession* session = x->Session;
  if (!item || !item->State || !session) return nnstatus::kMissingArgument;
  FreeOutputList(item);  // what a pass that never ended may have left
  RecordWriterState& w = x->Writer;
  w.Session = session;
  w.Item = item;
  w.Book.LastPabId = 1;
  w.Book.NoteHandle = x->NoteHandle;
  w.Book.CellMarginPolicy = x->CellDefinitionFlag;
  std::memcpy(w.Book.CurrentPabDef, x->ParagraphDefinition,
              std::min<std::size_t>(sizeof w.Book.CurrentPabDef, sizeof x->ParagraphDefinition));
  std::memcpy(w.Book.CurrentPabRef, &x->ParagraphReference, sizeof w.Book.CurrentPabRef);
  ClearPendingPabDefinitions(session);
  FreeDisplacedPabDefinitions(session);
  return WriterNewSegment(&w);
}

STATUS PrepareRewritingPass(ChunkPassContext* x, ItemRecords* records) {
  if (x->Op == kOpRemove) {
    const RecordPassState& found = x->Session->Globals->Pass;
    if (found.FirstTarget > 0) {
      x->FoundFirst = found.FirstTarget;
      x->FoundLast = found.SecondTarget;
      STATUS status = CollectChunkAttachments(x);
      if (status != NOERROR) return status;
    }
  }
  STATUS status = StartRewritingPass(x);
  if (status != NOERROR) return status;
  if (x->Op == kOpMergeText) MergeTextRecords(records, x->Item);
  return NOERROR;
}

STATUS CheckRewrittenRecord(WORD signature, DWORD length) {
  if (signature < kLowestSignature) {
    AddInLogMessageText("Invalid RT record type of %ld", nnstatus::kGeneralFailure,
                        static_cast<long>(signature));
    return nnstatus::kGeneralFailure;
  }
  if (length > kLongestRecord) {
    AddInLogMessageText("Invalid RT record length of %ld", nnstatus::kGeneralFailure,
                        static_cast<long>(length));
    return nnstatus::kGeneralFailure;
  }
  return NOERROR;
}

STATUS CopyUntouchedRecords(ChunkPassContext* x) {
  if (!x->Rewrite || x->CopyMark == 0 || x->CopyMark >= x->RecordNumber) return NOERROR;
  STATUS status = CopyRecords(x, x->CopyMark, x->RecordNumber, false);
  if (status == NOERROR) x->CopyMark = 0;
  return status;
}

STATUS CopyTailRecords(ChunkPassContext* x) {
  if (!x->Rewrite || x->CopyMark == 0 || x->CopyMark > x->RecordNumber) return NOERROR;
  STATUS status = CopyRecords(x, x->CopyMark, 0, true);
  if (status == NOERROR) x->CopyMark = 0;
  return status;
}

STATUS EndWithTextRun(ChunkPassContext* x) {
  if (x->Writer.Book.LastTextState != kLastTextOther) return NOERROR;
  return WriteTextRecord(nullptr, 0, x->CurrentText, &x->Writer);
}

STATUS FinishRewritingPass(ChunkPassContext* x, STATUS status) {
  NurvoRTItem* item = x->Item;
  RecordWriterState& w = x->Writer;
  if (status == NOERROR) status = EndWithTextRun(x);
  if (status != NOERROR) {
    ReleaseWriterHandles(&w, 0);
    FreeOutputList(item);
    ClearDropMarks(x->Records);
    return status;
  }
  WriterCloseSegment(&w);
  RTItemState* state = item->State;
  if (state->PendingRecords) {
    FreeItemRecords(x->Session, state->PendingRecords);
    NurvoDealloc(x->Session, state->PendingRecords);
  }
  state->PendingRecords = state->OutputRecords;
  state->OutputRecords = nullptr;
  x->Records = nullptr;  // freed with the old list
  x->Cursor = nullptr;
  if (!item->CacheRecords) status = CommitPendingRecords(item);
  if (status != NOERROR) return status;
  return DetachCollectedAttachments(x);
}

void MergeTextRecords(ItemRecords* list, NurvoRTItem* item) {
  if (!list) return;
  bool htmlOpen = false;  // an HTML begin that encloses something
  RecordNode* n = list->FirstNode;
  while (n) {
    RecordNode* next = n->Next;
    if (IsText(n) && IsText(next)) {
      if (IsEmptyText(n)) {
        n = UnlinkRTRecord(list, n);
        continue;
      }
      if (IsEmptyText(next)) {
        UnlinkRTRecord(list, next);
        n = n->Next;
        continue;
      }
    } else if (n->Signature == kHtmlBegin) {
      if (htmlOpen || !next) {
        n = UnlinkRTRecord(list, n);
        continue;
      }
      if (next->Signature == kHtmlEnd) {
        UnlinkRTRecord(list, next);
        n = UnlinkRTRecord(list, n);
        continue;
      }
      if (IsEmptyText(next)) {
        if (!next->Next) {
          n = UnlinkRTRecord(list, n);
          continue;
        }
        if (next->Next->Signature == kHtmlEnd) {
          UnlinkRTRecord(list, next->Next);
          n = UnlinkRTRecord(list, n);
          continue;
        }
      } else {
        htmlOpen = true;
      }
    } else if (n->Signature == kHtmlEnd) {
      bool orphan = !htmlOpen;
      htmlOpen = false;
      if (orphan) {
        n = UnlinkRTRecord(list, n);
        continue;
      }
    } else if (IsRemovableTextGroup(n, item)) {
      while (n && n->Signature != cdsig::kEnd) n = UnlinkRTRecord(list, n);
      if (n) n = UnlinkRTRecord(list, n);
      continue;
    }
    n = n->Next;
  }
}

RecordNode* UnlinkRTRecord(ItemRecords* list, RecordNode* node) {
  if (!node) return nullptr;
  RecordNode* next = node->Next;
  if (node->Prev) node->Prev->Next = next;
  if (next) next->Prev = node->Prev;
  if (list) {
    if (list->FirstNode == node) list->FirstNode = next;
    if (list->LastNode == node) list->LastNode = node->Prev;
  }
  FreeRecordNode(node);
  return next;
}

bool SaveDisplacedPabDefinition(LSXLsiSession* session, const BYTE* record, DWORD length) {
  SessionGlobals* globals = session->Globals;
  if (globals->DisplacedPabDefCount >= kMaxDisplacedPabDefs) return false;
  auto* copy = static_cast<BYTE*>(
      NurvoAlloc(session, __LINE__, kSourceName, kDisplacedPabDefSize, 1));
  if (!copy) return false;
  std::memcpy(copy, record, std::min(length, kDisplacedPabDefSize));
  globals->DisplacedPabDefs[globals->DisplacedPabDefCount++] = copy;
  return true;
}

void FreeDisplacedPabDefinitions(LSXLsiSession* session) {
  SessionGlobals* globals = session->Globals;
  for (DWORD i = 0; i < globals->DisplacedPabDefCount; ++i) {
    NurvoDealloc(session, globals->DisplacedPabDefs[i]);
    globals->DisplacedPabDefs[i] = nullptr;
  }
  globals->DisplacedPabDefCount = 0;
}
