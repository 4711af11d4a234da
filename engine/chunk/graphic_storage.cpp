// Graphic storage of the record step: bringing attachment-stored graphics
// inline. Storing a graphic's records as an attachment ("storage") is not
// in the engine yet and answers 259.
#include "chunk/graphic_storage.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/pass_context.h"
#include "compose/record_writer.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/signatures.h"
#include "records/stored_records.h"
#include "session/attachment_services.h"

#include "nnotes/attach.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr WORD kStoredAttachment = 1;  // storage type of a link to a CD storage attachment
constexpr DWORD kDropOthers = 0x1;     // second number: records other than graphics are dropped

// The extraction's state: the stream walk and the pass its records go to.
struct ExtractedRecords : StoredRecordStream {
  ChunkPassContext* Pass = nullptr;
};

// One stored record, canonical, into the pass's output in host form.
STATUS WriteStoredRecord(StoredRecordStream* stream, const BYTE* record, WORD signature, DWORD length) {
  ChunkPassContext* x = static_cast<ExtractedRecords*>(stream)->Pass;
  DWORD hostLength = length;
  const BYTE* host = x->Item->ConvertFromCanonicalData(record, signature, &hostLength);
  if (host == nullptr) {
    AddInLogMessageText("Larim: Stored rich-text file not inlined: record 0x%04X of %lu bytes does not convert",
                        NOERROR, signature, static_cast<unsigned long>(length));
    return nnstatus::kGeneralFailure;
  }
  return WriteCDRecord(host, signature, hostLength, &x->Writer);
}

bool IsInlineImageData(WORD s) {
  return s == cdsig::kImageData || s == cdsig::kImageSegment || s == cdsig::kBitmapSegment;
}

// The attachment name of a storage link (name length at 10, the name from
// 24); false (logged as corrupt) when the name passes the record's end.
bool StorageLinkName(const RecordNode* link, std::string* name) {
  if (link->Length < cdoff::kStorageText || link->Data == nullptr) {
    NN_CORRUPT_RECORD(link->Signature, 0, "record shorter than its fixed part");
    return false;
  }
  const WORD length = recfield::Word(link, cdoff::kStorageLength);
  if (link->Length - cdoff::kStorageText < length) {
    NN_CORRUPT_RECORD(link->Signature, cdoff::kStorageText, "attachment name passes the record's end");
    return false;
  }
  name->assign(reinterpret_cast<const char*>(link->Data) + cdoff::kStorageText, length);
  name->resize(std::strlen(name->c_str()));
  return !name->empty();
}

// "inline" at a graphic: the records after it decide. Image data, a hotspot
// end, text or a resource link mean the graphic is inline already; a
// storage link of type 1 names the attachment whose records replace the
// graphic. The link, and a bitmap header right after it (the stand-in
// picture), are marked and dropped when the walk reaches them.
STATUS InlineGraphic(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* x) {
  for (RecordNode* n = x->Cursor != nullptr ? x->Cursor->Next : nullptr; n != nullptr; n = n->Next) {
    const WORD s = n->Signature;
    if (IsInlineImageData(s) || s == cdsig::kHotspotEnd || s == cdsig::kText || cdsig::IsResourceLink(s)) break;
    // The next graphic's link is its own.
    if (s == cdsig::kGraphic || (n->Flags & kNodeMarked) != 0) break;
    if (s != cdsig::kStorageLink) continue;
    std::string name;
    if (recfield::Word(n, cdoff::kStorageKind) != kStoredAttachment || !StorageLinkName(n, &name)) break;
    if (x->Session != nullptr) {
      std::snprintf(x->Session->ScratchBuffer2, sizeof x->Session->ScratchBuffer2, "%s", name.c_str());
    }
    STATUS status = InlineAttachmentRecords(x, name.c_str(), n, 0);
    if (status != NOERROR) return status;
    n->Flags |= kNodeMarked;
    if (n->Next != nullptr && n->Next->Signature == cdsig::kBitmapHeader) n->Next->Flags |= kNodeMarked;
    return NOERROR;  // the graphic in hand is dropped
  }
  return WriteCDRecord(data, signature, length, &x->Writer);
}

}  // namespace

STATUS ExtractedCDCallback(const BYTE* data, DWORD length, void* context) {
  auto* stream = static_cast<ExtractedRecords*>(context);
  if (stream == nullptr || stream->Pass == nullptr) return nnstatus::kGeneralFailure;
  STATUS status = FeedStoredRecords(stream, data, length);
  // A zero record header ends a walk elsewhere; here it is a broken file.
  return status == nnstatus::kNotFound ? nnstatus::kGeneralFailure : status;
}

STATUS InlineAttachmentRecords(ChunkPassContext* x, const char* name, RecordNode*, int) {
  if (x == nullptr || x->Item == nullptr || name == nullptr || name[0] == '\0') return nnstatus::kMissingArgument;
  AttachmentRef ref;
  STATUS status = FindNamedAttachment(x->Item->NoteHandle, name, 0, &ref);
  if (status != NOERROR) {
    AddInLogMessageText("Larim: The graphic stored in attachment '%s' was not brought inline: no such attachment",
                        status, name);
    return status;
  }
  ExtractedRecords stream;
  stream.Handler = WriteStoredRecord;
  stream.Purpose = "inlined";
  stream.Pass = x;
  status = NSFNoteExtractWithCallback(x->Item->NoteHandle, ref.Item, nullptr, 0, ExtractedCDCallback, &stream);
  if (status == NOERROR) status = FinishStoredRecords(&stream);
  if (status == nnstatus::kNotFound) status = nnstatus::kGeneralFailure;
  if (status != NOERROR) return status;
  // Removed with the pass's commit, so that a pass that fails later keeps it.
  x->RemovedAttachments.push_back(ref.StoredName);
  return NOERROR;
}

STATUS GraphicStorageStep(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* x) {
  if (x->Cursor != nullptr && (x->Cursor->Flags & kNodeMarked) != 0) return NOERROR;
  if (signature != cdsig::kGraphic) {
    if ((x->Number2 & kDropOthers) != 0) return NOERROR;
    return WriteCDRecord(data, signature, length, &x->Writer);
  }
  const char* wanted = x->Text1 != nullptr ? x->Text1 : "";
  if (nn::EqualsNoCase(wanted, "inline")) return InlineGraphic(data, signature, length, x);
  if (nn::EqualsNoCase(wanted, "storage")) {
    AddInLogMessageText("Larim: Graphics are not stored as attachments: it is not available yet",
                        nnstatus::kUnsupported);
    return nnstatus::kUnsupported;
  }
  return WriteCDRecord(data, signature, length, &x->Writer);
}
