// NurvoRTItem::CopyBackend and the record copy behind it (see
// rich_text_copy.h; the link and attachment fields read are in
// foreign_records.h).
#include "chunk/rich_text_copy.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/attachment_cleanup.h"
#include "chunk/foreign_records.h"
#include "chunk/pass_context.h"
#include "compose/record_writer.h"
#include "item/item_commit.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "records/record_fields.h"
#include "records/signatures.h"
#include "session/attachment_services.h"
#include "session/memory_pool.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

namespace {

constexpr LinkTables kBothTables{1, 1};

void FreeOutput(NurvoRTItem* item) {
  ItemRecords*& out = item->State->OutputRecords;
  if (out == nullptr) return;
  FreeItemRecords(item->Session, out);
  NurvoDealloc(item->Session, out);
  out = nullptr;
}

// Walks the values of the source item's name: each through the record
// copy. A value that is not rich text stops the walk.
STATUS WalkSourceValues(CopyContext* c) {
  NurvoRTItem* source = c->Source;
  const char* name = source->ItemName.c_str();
  const auto nameLength = static_cast<WORD>(source->ItemName.size());
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS found = NSFItemInfo(source->NoteHandle, name, nameLength, &item, &type, &value, &length);
  while (found == NOERROR) {
    if (type != TYPE_COMPOSITE) {
      source->ErrorNumber = nnstatus::kEngineNotComposite;
      AddInLogMessageText("%s: item %s holds a value that is not rich text; nothing is copied",
                          nnstatus::kGeneralFailure, c->Session->ProductLabel, name);
      return nnstatus::kGeneralFailure;
    }
    const STATUS walked = EnumCompositeBuffer(value, length, CopyRecordWithObjects, c);
    if (walked == nnstatus::kNotFound) return NOERROR;
    // 772 asks for the next item; a walk from the first item again would
    // copy the records so far twice.
    if (walked != NOERROR && walked != nnstatus::kMoreItems && walked != nnstatus::kListEnd) return walked;
    const BLOCKID previous = item;
    found = NSFItemInfoNext(source->NoteHandle, previous, name, nameLength, &item, &type, &value, &length);
  }
  return NOERROR;
}

}  // namespace

STATUS CopyRecordWithObjects(char* record, WORD signature, DWORD length, void* context) {
  auto* c = static_cast<CopyContext*>(context);
  ++c->RecordCount;
  DWORD hostLength = length;
  const BYTE* converted = c->Target->ConvertFromCanonicalData(record, signature, &hostLength);
  if (converted == nullptr) {
    AddInLogMessageText("%s: record %lu (0x%04X) of the copied item cannot be read; it is left out",
                        nnstatus::kGeneralFailure, c->Session->ProductLabel,
                        static_cast<unsigned long>(c->RecordCount), signature);
    return NOERROR;
  }
  std::vector<BYTE> host(converted, converted + hostLength);
  // Text follows the faces the font merge renumbered.
  BYTE face = 0;
  if (cdsig::IsTextRecord(signature) && hostLength > cdoff::kTextFont && c->SameNote == 0 &&
      RenumberedFace(c->Session->Globals->Faces, host[cdoff::kTextFont], &face)) {
    host[cdoff::kTextFont] = face;
  }
  // Files first: a name the target holds for another file is copied under
  // a free one, which the record then names.
  if (c->SameNote == 0) {
    const std::string name = NamedAttachment(host.data(), signature, hostLength);
    std::string copiedAs;
    if (!name.empty()) {
      const STATUS copied = CopyForeignAttachment(c->Files, c->Source->NoteHandle, c->Source->EvalNoteHandle, name,
                                                  signature == cdsig::kOleBegin, &c->CopiedFiles, &c->Attached,
                                                  &copiedAs);
      if (copied != NOERROR && copied != nnstatus::kMissingArgument) return copied;
      if (copied == NOERROR && copiedAs != name) {
        std::vector<BYTE> renamed = RenamedFileHotspot(host.data(), signature, hostLength, copiedAs);
        if (!renamed.empty()) host.swap(renamed);
      }
    }
  }
  STATUS status = WriteCDRecord(host.data(), signature, static_cast<DWORD>(host.size()), c->Writer);
  if (status != NOERROR) return status;
  // A link into the source's link tables is followed by one that carries
  // its entry, so that it still leads there from the target.
  WORD number = 0;
  if (!StoredLinkNumber(host.data(), signature, static_cast<DWORD>(host.size()), &number)) return NOERROR;
  NOTELINK entry{};
  if (!FindLinkEntry(c->Source->NoteHandle, number, kBothTables, &entry)) return NOERROR;
  std::vector<BYTE> link = SelfContainedLink(host.data(), signature, static_cast<DWORD>(host.size()), entry);
  if (link.empty()) return NOERROR;
  const WORD linkSignature = signature == cdsig::kLink2 ? cdsig::kLinkExport2 : signature;
  return WriteCDRecord(link.data(), linkSignature, static_cast<DWORD>(link.size()), c->Writer);
}

STATUS CopyItemRecords(NurvoRTItem* source, NurvoRTItem* target, int sameNote, int) {
  if (source == nullptr || target == nullptr || target->State == nullptr || source->Session == nullptr) {
    return nnstatus::kMissingArgument;
  }
  LSXLsiSession* session = source->Session;
  if (sameNote == 0) {
    const STATUS merged = target->MergeFontTables(source->NoteHandle);
    if (merged != NOERROR) return merged;
  }
  RecordWriterState writer{};
  writer.Session = session;
  writer.Item = target;
  writer.Book.LastPabId = 1;
  writer.Book.NoteHandle = target->NoteHandle;
  writer.Book.CellMarginPolicy = 1;
  AttachmentCopier files(target->DatabaseHandle, target->NoteHandle);
  CopyContext c{session, source, target, sameNote, 0, NOERROR, &writer, &files, {}, {}};
  FreeOutput(target);
  STATUS status = WriterNewSegment(&writer);
  if (status == NOERROR) status = WalkSourceValues(&c);
  if (status != NOERROR) {
    ReleaseWriterHandles(&writer, 0);
    FreeOutput(target);
    files.Undo(c.Attached);
    return status;
  }
  WriterCloseSegment(&writer);
  RTItemState* state = target->State;
  if (state->PendingRecords != nullptr) {
    FreeItemRecords(session, state->PendingRecords);
    NurvoDealloc(session, state->PendingRecords);
  }
  state->PendingRecords = state->OutputRecords;
  state->OutputRecords = nullptr;
  status = CommitPendingRecords(target);
  if (status != NOERROR) files.Undo(c.Attached);
  session->Globals->Faces.Changed = 0;
  return status;
}

STATUS NurvoRTItem::CopyBackend(NOTEHANDLE note, const char* itemName, int replace) {
  if (note == NULLHANDLE || itemName == nullptr || itemName[0] == '\0') return nnstatus::kMissingArgument;
  // An item bound to nothing would replace the target by an empty value.
  if (IsConnected == 0 || NoteHandle == NULLHANDLE) return nnstatus::kItemNotConnected;
  const bool sameNote = note == NoteHandle;
  if (sameNote && strcasecmp(ItemName.c_str(), itemName) == 0) {
    AddInLogMessageText("%s: CopyBackend cannot copy item %s onto itself", nnstatus::kMissingArgument,
                        Session->ProductLabel, itemName);
    return nnstatus::kMissingArgument;
  }
  std::unique_ptr<NurvoRTItem> target(new (std::nothrow) NurvoRTItem(Session));
  if (target == nullptr || target->State == nullptr) return nnstatus::kGeneralFailure;
  BLOCKID present{};
  const bool existing = NSFItemInfo(note, itemName, static_cast<WORD>(std::strlen(itemName)), &present, nullptr,
                                    nullptr, nullptr) == NOERROR;
  if (existing && replace == 0) {
    AddInLogMessageText("%s: CopyBackend leaves item %s as it is (it holds records and replacing was not asked for)",
                        nnstatus::kTargetItemExists, Session->ProductLabel, itemName);
    return nnstatus::kTargetItemExists;
  }
  // Bound without a blank in place of the old value, whose files are read
  // now; those that nothing names once the copy is saved are detached then.
  STATUS status = target->CreateBackend(note, itemName, 0);
  if (status != NOERROR) return status;
  auto old = std::make_unique<ChunkPassContext>();
  old->Item = target.get();
  old->FoundFirst = 1;
  old->FoundLast = 0xFFFFFFFF;
  if (existing) CollectChunkAttachments(old.get());
  status = CopyItemRecords(this, target.get(), sameNote ? 1 : 0, 0);
  if (status == nnstatus::kNothingRewritten) return NOERROR;
  if (status != NOERROR) return status;
  target->Modified = 1;
  DetachCollectedAttachments(old.get());
  if (target->AutoSave != 0 || (sameNote && AutoSave != 0)) status = NSFNoteUpdate(note, 0);
  return status;
}
