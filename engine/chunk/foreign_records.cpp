// Link entries and attachments of records copied into another note (see
// foreign_records.h for the fields read).
#include "chunk/foreign_records.h"

#include "records/host_bytes.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/signatures.h"
#include "session/attachment_services.h"
#include "session/link_entries.h"

#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/osmem.h"
#include "nnotes/log.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstring>

using namespace cdsig;

namespace {

constexpr DWORD kHotspotNameAt = cdoff::kHotspotData;
// Despite its name this is an offset, that of the WORD holding the name's length, and not a length
// itself.
constexpr DWORD kOleNameLength = 14;
constexpr DWORD kOleNameAt = 20;
constexpr DWORD kResourceInlineFlag = 0x0002;
constexpr WORD kResourceNoteLink = 2;


// The signature is tested first because the type word at this offset means a hotspot type only in
// these two records.
bool IsFileHotspot(const BYTE* data, WORD s, DWORD length) {
  if (s != kHotspotBegin && s != kV4HotspotBegin) return false;
  const WORD type = recfield::Word(data, length, cdoff::kHotspotType);
  return type == 4 || type == 10;
}

// Where a resource link keeps its link number; false for a record too
// short for its hints and number.
bool ResourceNumberAt(const BYTE* data, WORD s, DWORD length, DWORD* at) {
  if (length < cdoff::kResourceFixed) {
    NN_CORRUPT_RECORD(s, 0, "resource link shorter than its fixed part");
    return false;
  }
  // The sum is taken in a DWORD because two WORD lengths can add up to 131070, which a WORD would
  // wrap.
  const DWORD hints = DWORD{recfield::Word(data, length, cdoff::kResourceServerHint)} +
                      recfield::Word(data, length, cdoff::kResourceFileHint);
  // The 2 is the link number itself. With a fixed part of 28 and hints of 5 and 7 bytes, the
  // number sits at 40 and the record needs at least 42 bytes; at 41 the test is 14 > 13 and the
  // record is refused. The subtraction cannot wrap, since the length was checked above.
  if (hints + 2 > length - cdoff::kResourceFixed) {
    NN_CORRUPT_RECORD(s, cdoff::kResourceServerHint, "resource link hints past the record's end");
    return false;
  }
  *at = cdoff::kResourceFixed + hints;
  return true;
}

bool IsNumberedResourceLink(const BYTE* data, WORD s, DWORD length) {
  // With the inline flag set, a link entry stands where the number would be, so such a record has
  // no number to look up.
  return IsResourceLink(s) && recfield::Word(data, length, cdoff::kResourceType) == kResourceNoteLink &&
         (recfield::Dword(data, length, cdoff::kResourceFlags) & kResourceInlineFlag) == 0;
}

}  // namespace

// number is written only when the result is true. A false result covers both a record of another
// kind and a damaged one; only the damaged one is logged.
bool StoredLinkNumber(const BYTE* data, WORD s, DWORD length, WORD* number) {
  if (s == kLink2) {
    if (length < cdoff::kLink2Texts) {
      NN_CORRUPT_RECORD(s, 0, "link shorter than its fixed part");
      return false;
    }
    *number = recfield::Word(data, length, cdoff::kLink2Number);
    return true;
  }
  if (!IsNumberedResourceLink(data, s, length)) return false;
  DWORD at = 0;
  if (!ResourceNumberAt(data, s, length, &at)) return false;
  *number = recfield::Word(data, length, at);
  return true;
}

bool FindLinkEntry(NOTEHANDLE source, WORD number, LinkTables tables, NOTELINK* entry) {
  if (LookupLinkEntry(source, entry, number, tables.Links, tables.FormLinks) == NOERROR) return true;
  AddInLogMessageText("Rich-text copy: link %u is in no link table of its note; it is copied as it stands", NOERROR,
                      static_cast<unsigned>(number));
  return false;
}

// Builds a longer record from three pieces: the bytes before the number, the entry, and the bytes
// after the number. For a 20-byte 0xFF91 record the number is at 4 and the tail is 14 bytes, so
// the result is 4 + 40 + 14 = 58 bytes with the texts starting at 44.
std::vector<BYTE> SelfContainedLink(const BYTE* data, WORD s, DWORD length, const NOTELINK& entry) {
  WORD number = 0;
  if (!StoredLinkNumber(data, s, length, &number)) return {};
  DWORD at = cdoff::kLink2Number;
  WORD signature = kLinkExport2;
  if (s != kLink2) {
    // The result can be ignored: StoredLinkNumber has already made the same check on this record,
    // and at is certain to be set.
    ResourceNumberAt(data, s, length, &at);
    signature = s;
  }
  // The entry takes the place of the 2-byte number; what follows moves on.
  const DWORD tail = length - at - 2;
  std::vector<BYTE> out(at + sizeof(NOTELINK) + tail, 0);
  std::memcpy(out.data(), data, at);
  std::memcpy(out.data() + at, &entry, sizeof entry);
  std::memcpy(out.data() + at + sizeof entry, data + at + 2, tail);
  // The copied head still carries the old signature and size, so both are overwritten once the
  // final size is known.
  hostbytes::Put16(out.data(), signature);
  hostbytes::Put16(out.data() + 2, static_cast<WORD>(out.size()));
  if (s != kLink2) {
    // Without the flag a reader would take the first two bytes of the entry for a link number.
    const DWORD flags = recfield::Dword(data, length, cdoff::kResourceFlags) | kResourceInlineFlag;
    hostbytes::Put32(out.data() + cdoff::kResourceFlags, flags);
  }
  return out;
}

std::string NamedAttachment(const BYTE* data, WORD s, DWORD length) {
  if (IsFileHotspot(data, s, length)) {
    if (length <= kHotspotNameAt) return {};
    const char* name = reinterpret_cast<const char*>(data + kHotspotNameAt);
    const DWORD room = length - kHotspotNameAt;
    // The search is bounded by the record, so n equal to room means that no NUL was found before
    // its end.
    const DWORD n = static_cast<DWORD>(strnlen(name, room));
    if (n == room) {
      NN_CORRUPT_RECORD(s, kHotspotNameAt, "attachment name without its NUL");
      return {};
    }
    return std::string(name, n);
  }
  if (s != kOleBegin || length < kOleNameAt) return {};
  const WORD n = recfield::Word(data, length, kOleNameLength);
  // Comparing with the space left, after the length check above, avoids a sum that could pass the
  // record's end.
  if (n > length - kOleNameAt) {
    NN_CORRUPT_RECORD(s, kOleNameLength, "object name past the record's end");
    return {};
  }
  std::string name(reinterpret_cast<const char*>(data + kOleNameAt), n);
  // The stored length may take in a terminating NUL, so the name ends at the first one, if there
  // is one.
  return name.substr(0, name.find('\0'));
}

std::vector<BYTE> RenamedFileHotspot(const BYTE* data, WORD s, DWORD length, const std::string& newName) {
  // This call also validates the record: a non-empty name means that the name lies within it,
  // which the offsets computed below rely on.
  const std::string old = NamedAttachment(data, s, length);
  if (old.empty()) return {};
  if (s == kOleBegin) {
    // The name's length word and bytes change; what follows the name stays.
    const DWORD restAt = kOleNameAt + recfield::Word(data, length, kOleNameLength);
    // The rest is found from the stored length, not from old.size(), because the old name may have
    // been cut at a NUL. In a 30-byte record with a stored length of 6, the rest starts at 26; a
    // new name of 7 bytes gives 20 + 7 + 4 = 31 bytes.
    std::vector<BYTE> out(kOleNameAt + newName.size() + (length - restAt), 0);
    std::memcpy(out.data(), data, kOleNameAt);
    std::memcpy(out.data() + kOleNameAt, newName.data(), newName.size());
    std::memcpy(out.data() + kOleNameAt + newName.size(), data + restAt, length - restAt);
    hostbytes::Put16(out.data() + 2, static_cast<WORD>(out.size()));
    hostbytes::Put16(out.data() + kOleNameLength, static_cast<WORD>(newName.size()));
    return out;
  }
  if (!IsFileHotspot(data, s, length)) return {};
  const DWORD restAt = kHotspotNameAt + static_cast<DWORD>(old.size()) + 1;
  const DWORD rest = length - restAt;
  // The zero fill supplies the NUL after the new name, which no copy below writes. In a 40-byte
  // record, going from a 5-byte name to a 10-byte one moves the rest from 22 to 27 and gives 45
  // bytes.
  std::vector<BYTE> out(kHotspotNameAt + newName.size() + 1 + rest, 0);
  std::memcpy(out.data(), data, kHotspotNameAt);
  std::memcpy(out.data() + kHotspotNameAt, newName.data(), newName.size());
  std::memcpy(out.data() + kHotspotNameAt + newName.size() + 1, data + restAt, rest);
  hostbytes::Put16(out.data() + 2, static_cast<WORD>(out.size()));
  const WORD dataLength = recfield::Word(data, length, cdoff::kHotspotDataLength);
  // Signed, because the new name may be shorter than the old one and the data length must then
  // shrink.
  const long grown = static_cast<long>(newName.size()) - static_cast<long>(old.size());
  hostbytes::Put16(out.data() + cdoff::kHotspotDataLength, static_cast<WORD>(dataLength + grown));
  return out;
}

// An embedded object's description, $OLEOBJINFO (canonical form): the
// type word, then a record 0xFFC1 whose fixed part of 48 bytes starts
// with the object name's length (offset 4); the name follows the fixed
// part, the description after it.
constexpr DWORD kObjectInfoFixed = 48;
constexpr DWORD kObjectInfoNameLength = 4;
constexpr const char* kObjectInfoItem = "$OLEOBJINFO";

// Walks the source's items of this name until one describes the object called name, then appends a
// copy of it, renamed, to target. The first match ends the search. A missing description is only
// logged, so the caller's attachment copy still counts as done.
void CopyObjectInfo(NOTEHANDLE source, NOTEHANDLE target, const std::string& name, const std::string& newName) {
  const auto itemLength = static_cast<WORD>(std::strlen(kObjectInfoItem));
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS found = NSFItemInfo(source, kObjectInfoItem, itemLength, &item, &type, &value, &length);
  while (found == NOERROR) {
    const BYTE* v = static_cast<const BYTE*>(OSLockBlock(value));
    // The value is copied so that the block can be unlocked at once, before any further item call.
    std::vector<BYTE> bytes(v, v + length);
    OSUnlockBlock(value);
    const BYTE* record = bytes.data() + 2;
    const DWORD recordLength = length >= 2 ? length - 2 : 0;
    if (recordLength >= kObjectInfoFixed) {
      // The length is put together byte by byte because the item is in canonical, little-endian
      // form whatever the host's byte order.
      const WORD n = static_cast<WORD>(record[kObjectInfoNameLength] | record[kObjectInfoNameLength + 1] << 8);
      if (n <= recordLength - kObjectInfoFixed &&
          std::string(reinterpret_cast<const char*>(record + kObjectInfoFixed), n) == name) {
        std::vector<BYTE> copy(bytes.begin(), bytes.begin() + 2 + kObjectInfoFixed);
        copy.insert(copy.end(), newName.begin(), newName.end());
        copy.insert(copy.end(), bytes.begin() + 2 + kObjectInfoFixed + n, bytes.end());
        // Canonical form: the length and name-length words little-endian.
        const WORD total = static_cast<WORD>(copy.size() - 2);
        // copy begins with the item's type word, hence the 2 added to each record offset.
        // Replacing a 5-byte name by one of 8 bytes turns a 60-byte record into one of 63.
        copy[2 + 2] = static_cast<BYTE>(total);
        copy[2 + 3] = static_cast<BYTE>(total >> 8);
        copy[2 + kObjectInfoNameLength] = static_cast<BYTE>(newName.size());
        copy[2 + kObjectInfoNameLength + 1] = static_cast<BYTE>(newName.size() >> 8);
        // The type word is left out of the value here, since the call takes the type as its own
        // argument.
        NSFItemAppend(target, 0, kObjectInfoItem, itemLength, type, copy.data() + 2,
                      static_cast<DWORD>(copy.size() - 2));
        return;
      }
    }
    // The current item is kept apart because the same call writes the next one into item.
    const BLOCKID previous = item;
    found = NSFItemInfoNext(source, previous, kObjectInfoItem, itemLength, &item, &type, &value, &length);
  }
  AddInLogMessageText("Rich-text copy: embedded object %s has no description in its note", NOERROR, name.c_str());
}

STATUS CopyForeignAttachment(AttachmentCopier* files, NOTEHANDLE source, NOTEHANDLE origin, const std::string& name,
                             bool embedded, std::map<std::string, std::string>* copied,
                             std::vector<std::string>* attached, std::string* targetName) {
  // A name copied earlier is answered from the map and not added to attached again, so each copy
  // is listed for undoing once.
  auto done = copied->find(name);
  if (done != copied->end()) {
    *targetName = done->second;
    return NOERROR;
  }
  const NOTEHANDLE target = files->Target();
  char finalName[kAttachmentNameMax + 1] = {};
  STATUS status = files->Copy(source, name.c_str(), finalName);
  // A note rendered from a document through its form holds the document's
  // records but not its files: they stay in the document.
  if (status == nnstatus::kMissingArgument && origin != NULLHANDLE && origin != source && origin != target) {
    status = files->Copy(origin, name.c_str(), finalName);
    // From here on source is the note that held the file, so the object's description is looked up
    // there too.
    if (status == NOERROR) source = origin;
  }
  if (status == nnstatus::kMissingArgument) {
    AddInLogMessageText("Rich-text copy: the source note has no attachment %s; its record is copied as it stands",
                        status, name.c_str());
    return status;
  }
  // On every failure copied, attached and targetName are left as they were; they are filled in
  // only after a successful copy.
  if (status != NOERROR) return status;
  *targetName = finalName;
  (*copied)[name] = *targetName;
  // finalName is recorded, not name, because the target may hold the file under another name and
  // undoing needs the one in use there.
  attached->push_back(*targetName);
  if (embedded) CopyObjectInfo(source, target, name, *targetName);
  return NOERROR;
}
