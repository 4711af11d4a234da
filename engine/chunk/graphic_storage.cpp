// Graphic storage of the record step: bringing attachment-stored graphics
// inline, and storing a graphic's image records as an attachment.
#include "chunk/graphic_storage.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/pass_context.h"
#include "compose/record_writer.h"
#include "htmlimport/import_drivers.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/signatures.h"
#include "records/stored_records.h"
#include "session/attachment_services.h"

#include "nnotes/attach.h"
#include "nnotes/fileobject.h"
#include "nnotes/nsfnote.h"
#include "nnotes/nsfdb.h"
#include "nnotes/osmem.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr WORD kStoredAttachment = 1;  // storage type of a link to a CD storage attachment
constexpr DWORD kDropOthers = 0x1;     // second number: records other than graphics are dropped

// One stored record, canonical, in host form into the pass's output or
// the context's list.
STATUS WriteStoredRecord(StoredRecordStream* stream, const BYTE* record, WORD signature, DWORD length) {
  auto* extraction = static_cast<ExtractedCDContext*>(stream);
  ChunkPassContext* x = extraction->Pass;
  DWORD hostLength = length;
  const BYTE* host = x->Item->ConvertFromCanonicalData(record, signature, &hostLength);
  if (host == nullptr) {
    AddInLogMessageText("Larim: Stored rich-text file not %s: record 0x%04X of %lu bytes does not convert",
                        NOERROR, extraction->Purpose, signature, static_cast<unsigned long>(length));
    return nnstatus::kGeneralFailure;
  }
  if (extraction->List != nullptr) {
    return AppendRecordToList(x->Session, host, signature, hostLength, extraction->List);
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
    // The property setter reports a change by this mark, as "storage" does.
    if (x->Item != nullptr) x->Item->Modified = 1;
    n->Flags |= kNodeMarked;
    if (n->Next != nullptr && n->Next->Signature == cdsig::kBitmapHeader) n->Next->Flags |= kNodeMarked;
    return NOERROR;  // the graphic in hand is dropped
  }
  return WriteCDRecord(data, signature, length, &x->Writer);
}

// Image data records that "storage" moves into the attachment.
bool IsImageDataRecord(WORD s) {
  return s == cdsig::kImageData || s == cdsig::kImageSegment || s == cdsig::kImageHeader ||
         s == cdsig::kBitmapSegment || s == 0x009F || s == 0xFF87;
}

constexpr DWORD kPartLimit = 65406;   // bytes a part may take
constexpr DWORD kPartSlack = 2048;    // a part closes when less room than this would be left
constexpr WORD kLastGraphicName = 999;
constexpr DWORD kBitmapHeaderSize = 40;
constexpr WORD kLoadTypeDeferred = 1;

void Put16(BYTE* at, WORD v) { std::memcpy(at, &v, sizeof v); }
void Put32(BYTE* at, DWORD v) { std::memcpy(at, &v, sizeof v); }

// "Graphic", else the first free of Graphic0 .. Graphic999; empty when none is.
std::string FreeGraphicName(NOTEHANDLE note) {
  char taken[kAttachmentNameMax + 1];
  if (GetAttachmentStoredName(note, "Graphic", 0, taken, sizeof taken) != NOERROR) return "Graphic";
  for (WORD n = 0; n <= kLastGraphicName; ++n) {
    const std::string name = "Graphic" + std::to_string(n);
    if (GetAttachmentStoredName(note, name.c_str(), 0, taken, sizeof taken) != NOERROR) return name;
  }
  return "";
}

// The stored rich-text file of the records first..last (canonical form):
// the part count, the part sizes, then each part's leading word 1 and its
// records. A record that would leave less than 2048 bytes of a part's
// room starts a new part; one too long for that has a part of its own.
STATUS BuildStoredFile(NurvoRTItem* item, const RecordNode* first, const RecordNode* last, std::vector<BYTE>* file) {
  std::vector<std::vector<BYTE>> parts;
  for (const RecordNode* n = first; n != nullptr; n = n->Next) {
    DWORD length = n->Length;
    const BYTE* canonical = item->ConvertToCanonicalData(n->Data, n->Signature, &length);
    if (canonical == nullptr) {
      AddInLogMessageText("Larim: The graphic was not stored: record 0x%04X of %lu bytes does not convert",
                          nnstatus::kGeneralFailure, n->Signature, static_cast<unsigned long>(n->Length));
      return nnstatus::kGeneralFailure;
    }
    const DWORD even = (length + 1) & ~1u;
    if (parts.empty() || (parts.back().size() > 2 && kPartLimit < parts.back().size() + even + kPartSlack)) {
      parts.push_back({1, 0});
    }
    std::vector<BYTE>& part = parts.back();
    part.insert(part.end(), canonical, canonical + length);
    if (even != length) part.push_back(0);
    if (n == last) break;
  }
  if (parts.size() > kMaxStoredSegments) {
    AddInLogMessageText("Larim: The graphic was not stored: it takes %lu parts", nnstatus::kGeneralFailure,
                        static_cast<unsigned long>(parts.size()));
    return nnstatus::kGeneralFailure;
  }
  file->clear();
  auto word = [file](WORD v) {
    file->push_back(static_cast<BYTE>(v & 0xFF));
    file->push_back(static_cast<BYTE>(v >> 8));
  };
  word(static_cast<WORD>(parts.size()));
  for (const auto& part : parts) word(static_cast<WORD>(std::min<size_t>(part.size(), 0xFFFF)));
  for (const auto& part : parts) file->insert(file->end(), part.begin(), part.end());
  return NOERROR;
}

// A CD storage attachment (host type 0x0800) of the bytes under name.
STATUS AttachStoredFile(NurvoRTItem* item, const std::string& name, const std::vector<BYTE>& file) {
  const DWORD size = static_cast<DWORD>(file.size());
  DWORD objectId = 0;
  STATUS status = NSFDbAllocObject(item->DatabaseHandle, size, NOTE_CLASS_DOCUMENT, 0, &objectId);
  if (status != NOERROR) return status & 0x3FFF;
  FILEOBJECT object{};
  object.Header.ObjectType = OBJECT_FILE;
  object.Header.RRV = objectId;
  object.HostType = HOST_CDSTORAGE;
  object.FileSize = size;
  status = AppendAttachmentItem(item->DatabaseHandle, item->NoteHandle, object, name);
  if (status != NOERROR) return status;
  DHANDLE block = NULLHANDLE;
  status = OSMemAlloc(0, size, &block);
  if (status == NOERROR) {
    std::memcpy(OSLockObject(block), file.data(), size);
    OSUnlockObject(block);
    status = NSFDbWriteObject(item->DatabaseHandle, objectId, block, 0, size);
    OSMemFree(block);
  }
  return status;
}

// "storage" at a graphic: a graphic whose image records follow it (the
// first image segment before any hotspot end, text, resource or storage
// link) has them moved into a CD storage attachment; the walk drops them.
STATUS StoreGraphic(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* x) {
  RecordNode* graphic = x->Cursor;
  bool images = false;
  for (RecordNode* n = graphic != nullptr ? graphic->Next : nullptr; n != nullptr; n = n->Next) {
    const WORD s = n->Signature;
    if (IsInlineImageData(s)) {
      images = true;
      break;
    }
    if (s == cdsig::kHotspotEnd || s == cdsig::kText || cdsig::IsResourceLink(s) || s == cdsig::kStorageLink ||
        s == cdsig::kGraphic) {
      break;
    }
  }
  if (!images) return WriteCDRecord(data, signature, length, &x->Writer);
  RecordNode* last = graphic;
  for (RecordNode* n = graphic->Next;
       n != nullptr && (IsImageDataRecord(n->Signature) || n->Signature == cdsig::kBitmapHeader); n = n->Next) {
    last = n;
  }
  return StoreGraphicAsAttachment(x, graphic, last);
}

}  // namespace

STATUS StoreGraphicAsAttachment(ChunkPassContext* x, RecordNode* first, RecordNode* last) {
  if (x == nullptr || x->Item == nullptr || first == nullptr || last == nullptr) return nnstatus::kNoMemory;
  NurvoRTItem* item = x->Item;
  const std::string name = FreeGraphicName(item->NoteHandle);
  if (name.empty()) {
    AddInLogMessageText("Larim: The graphic was not stored: Graphic to Graphic%u are all taken",
                        nnstatus::kFileExists, static_cast<unsigned>(kLastGraphicName));
    return nnstatus::kFileExists;
  }
  std::vector<BYTE> file;
  STATUS status = BuildStoredFile(item, first, last, &file);
  if (status == NOERROR) status = AttachStoredFile(item, name, file);
  if (status != NOERROR) return status;

  // In the rich text: the graphic (and a BEGIN), the storage link, a bitmap
  // header for the picture's size, and an END among the stored records.
  const RecordNode* imageHeader = nullptr;
  const RecordNode* bitmapHeader = nullptr;
  const RecordNode* end = nullptr;
  for (RecordNode* n = first; n != nullptr; n = n->Next) {
    if (n->Signature == cdsig::kGraphic || n->Signature == cdsig::kBegin) {
      status = WriteCDRecord(n->Data, n->Signature, n->Length, &x->Writer);
      if (status != NOERROR) break;
    }
    if (n->Signature == cdsig::kImageHeader) imageHeader = n;
    if (n->Signature == cdsig::kBitmapHeader) bitmapHeader = n;
    if (n->Signature == cdsig::kEnd) end = n;
    if (n != first) n->Flags |= kNodeMarked;
    if (n == last) break;
  }
  const DWORD linkSize = static_cast<DWORD>((cdoff::kStorageText + name.size() + 1) & ~std::size_t{1});
  std::vector<BYTE> link(linkSize, 0);
  Put16(link.data(), cdsig::kStorageLink);
  Put16(link.data() + 2, static_cast<WORD>(linkSize));
  Put16(link.data() + cdoff::kStorageKind, kStoredAttachment);
  Put16(link.data() + cdoff::kStorageKind + 2, kLoadTypeDeferred);
  Put16(link.data() + cdoff::kStorageLength, static_cast<WORD>(name.size()));
  std::memcpy(link.data() + cdoff::kStorageText, name.data(), name.size());
  if (status == NOERROR) status = WriteCDRecord(link.data(), cdsig::kStorageLink, linkSize, &x->Writer);
  if (status == NOERROR && bitmapHeader != nullptr) {
    status = WriteCDRecord(bitmapHeader->Data, bitmapHeader->Signature, bitmapHeader->Length, &x->Writer);
  } else if (status == NOERROR) {
    BYTE bitmap[kBitmapHeaderSize] = {};
    Put16(bitmap, cdsig::kBitmapHeader);
    Put32(bitmap + 4, kBitmapHeaderSize);
    Put16(bitmap + cdoff::kBitmapWidth,
          imageHeader != nullptr ? recfield::Word(imageHeader, cdoff::kImageHeaderWidth) : 100);
    Put16(bitmap + cdoff::kBitmapHeight,
          imageHeader != nullptr ? recfield::Word(imageHeader, cdoff::kImageHeaderHeight) : 100);
    status = WriteCDRecord(bitmap, cdsig::kBitmapHeader, kBitmapHeaderSize, &x->Writer);
  }
  if (status == NOERROR && end != nullptr) status = WriteCDRecord(end->Data, end->Signature, end->Length, &x->Writer);
  if (status != NOERROR) {
    char detached[kAttachmentNameMax + 1];
    std::snprintf(detached, sizeof detached, "%s", name.c_str());
    DetachAttachment(item->NoteHandle, detached, sizeof detached, 0);
  } else if (item != nullptr) {
    item->Modified = 1;
  }
  return status;
}

ExtractedCDContext::ExtractedCDContext(ChunkPassContext* pass, ItemRecords* list) : Pass(pass), List(list) {
  Handler = WriteStoredRecord;
  Purpose = list != nullptr ? "read" : "inlined";
}

STATUS ExtractedCDCallback(const BYTE* data, DWORD length, void* context) {
  auto* stream = static_cast<ExtractedCDContext*>(context);
  if (stream == nullptr || stream->Pass == nullptr || stream->Pass->Item == nullptr) {
    return nnstatus::kGeneralFailure;
  }
  STATUS status = FeedStoredRecords(stream, data, length);
  // A zero record header ends a walk elsewhere; here it is a broken file.
  return status == nnstatus::kNotFound ? nnstatus::kGeneralFailure : status;
}

STATUS InlineAttachmentRecords(ChunkPassContext* x, const char* name, RecordNode*, int) {
  if (x == nullptr || x->Item == nullptr || name == nullptr || name[0] == '\0') return nnstatus::kMissingArgument;
  AttachmentRef ref;
  STATUS status = FindNamedAttachment(x->Item->NoteHandle, name, 0, &ref);
  if (status != NOERROR) {
    AddInLogMessageText("Larim: The graphic stored in attachment '%s' was not brought inline: %s", status, name,
                        status == nnstatus::kMissingArgument ? "no such attachment" : "the attachments could not be read");
    return status;
  }
  ExtractedCDContext stream(x);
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
  if (nn::EqualsNoCase(wanted, "storage")) return StoreGraphic(data, signature, length, x);
  return WriteCDRecord(data, signature, length, &x->Writer);
}
