// DeleteChunkAttachments: enumerates the stored values of the item record by
// record (canonical form: packed, little-endian), numbering records from 1
// across the values as the record list numbers them, and collects the names
// that the records of the range give:
//   0xFFA9/0xFFAD hotspot begin  4 WORD type (4 and 10: attachment);
//                                10 WORD data length; the name from 12, up to
//                                its NUL
//   0xFFA7 OLE begin             12 WORD length of the attachment name;
//                                the name from 18
// The names are detached after the walk, so that no item of the note
// changes while its values are read; a Remove detaches them only once its
// new records are in place, so that a failed pass keeps them, and keeps a
// file that a rich-text item of the note still names.
#include "chunk/attachment_cleanup.h"

#include "NurvoRTItem.h"
#include "chunk/pass_context.h"

#include "nnotes/attach.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"
#include "records/signatures.h"

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace cdsig;

namespace {

constexpr DWORD kHotspotFixed = 12;
constexpr DWORD kOleFixed = 18;

struct Collector {
  DWORD number;
  DWORD first;
  DWORD last;
  std::vector<std::string> names;
};

WORD ReadWord(const char* p) {
  return static_cast<WORD>(static_cast<BYTE>(p[0]) | static_cast<BYTE>(p[1]) << 8);
}

// The name of length bytes at offset, cut at a NUL; empty when it does not
// fit the record.
std::string NameAt(const char* record, DWORD recordLength, DWORD offset, DWORD length) {
  if (offset > recordLength || length > recordLength - offset) return {};
  std::string name(record + offset, length);
  return name.substr(0, name.find('\0'));
}

STATUS CollectName(char* record, WORD type, DWORD length, void* context) {
  auto* c = static_cast<Collector*>(context);
  ++c->number;
  if (c->number < c->first || c->number > c->last) return NOERROR;
  std::string name;
  if ((type == kHotspotBegin || type == kV4HotspotBegin) && length >= kHotspotFixed) {
    WORD hotspotType = ReadWord(record + 4);
    // Only attachment hotspots name a file; the text of a URL or a pop-up
    // that happens to equal a file name is no attachment of it.
    if (hotspotType == 4 || hotspotType == 10)
      name = NameAt(record, length, kHotspotFixed, ReadWord(record + 10));
  } else if (type == kOleBegin && length >= kOleFixed) {
    name = NameAt(record, length, kOleFixed, ReadWord(record + 12));
  }
  if (!name.empty()) c->names.push_back(name);
  return NOERROR;
}

// The rich-text values of the item of that name, or of every item when the
// name is null.
STATUS CollectNames(NOTEHANDLE note, const char* itemName, Collector* c) {
  auto nameLength = static_cast<WORD>(itemName != nullptr ? std::strlen(itemName) : 0);
  BLOCKID item{}, value{};
  WORD dataType = 0;
  DWORD valueLength = 0;
  STATUS status = NSFItemInfo(note, itemName, nameLength, &item, &dataType, &value, &valueLength);
  while (status == NOERROR) {
    if (dataType == TYPE_COMPOSITE) {
      STATUS walk = EnumCompositeBuffer(value, valueLength, CollectName, c);
      if (walk != NOERROR) return walk;
    }
    BLOCKID previous = item;
    status = NSFItemInfoNext(note, previous, itemName, nameLength, &item, &dataType, &value,
                             &valueLength);
  }
  return status;
}

bool CountsAsSuccess(STATUS status) {
  return status == NOERROR || status == nnstatus::kNotFound || status == nnstatus::kListEnd;
}

}  // namespace

STATUS CollectChunkAttachments(ChunkPassContext* x) {
  x->RemovedAttachments.clear();
  NurvoRTItem* item = x->Item;
  if (!item || item->NoteHandle == NULLHANDLE || x->FoundFirst == 0) return NOERROR;
  Collector c{0, x->FoundFirst, x->FoundLast, {}};
  STATUS status = CollectNames(item->NoteHandle, item->ItemName.c_str(), &c);
  if (!CountsAsSuccess(status)) return status;
  x->RemovedAttachments = std::move(c.names);
  return NOERROR;
}

STATUS DetachCollectedAttachments(ChunkPassContext* x) {
  NurvoRTItem* item = x->Item;
  if (x->RemovedAttachments.empty()) return NOERROR;
  // A file that a record still in the note names stays: a same-note copy
  // of the item, or another item, shares it. Records not yet saved (the
  // item caches them) are not in the note: the old value still names the
  // files then, and they stay until a later removal.
  Collector named{0, 1, 0xFFFFFFFF, {}};
  STATUS scan = CollectNames(item->NoteHandle, nullptr, &named);
  if (!CountsAsSuccess(scan)) return scan;
  std::set<std::string> stillNamed(named.names.begin(), named.names.end());
  for (const std::string& name : x->RemovedAttachments) {
    if (stillNamed.count(name) != 0) continue;
    BLOCKID file{};
    FILEOBJECT object{};
    STATUS status = nn::FindAttachment(item->NoteHandle, name.c_str(), &file, &object);
    if (status == nnstatus::kNotFound) continue;
    if (status == NOERROR) status = NSFNoteDetachFile(item->NoteHandle, file);
    if (!CountsAsSuccess(status)) return status;
  }
  x->RemovedAttachments.clear();
  return NOERROR;
}

STATUS DeleteChunkAttachments(ChunkPassContext* x) {
  STATUS status = CollectChunkAttachments(x);
  if (status != NOERROR) return status;
  return DetachCollectedAttachments(x);
}
