// LookupLinkEntry (see link_entries.h).
#include "session/link_entries.h"

#include "session/messages.h"

#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"

#include <cstring>

namespace {

// Finds one numbered link entry by walking a note's items of one name and counting their entries
// as a single run. LookupLinkEntry tries $Links first and $FormLinks second, as its flags allow,
// and both go through SearchTable. Each item's value is locked only while it is read, and its
// count is checked against its length before an entry is taken from it.
constexpr DWORD kEntriesStart = 4;  // after the type word and the count

void Report(const char* text) {
  if (MessageSuppressionFlag == 0) ReportMessage(text);
}

// Searches the items named name for entry number; *found set on success.
STATUS SearchTable(NOTEHANDLE note, const char* name, WORD number, NOTELINK* entry, bool* found) {
  const WORD nameLength = static_cast<WORD>(std::strlen(name));
  BLOCKID item{};
  BLOCKID value{};
  WORD type = 0;
  DWORD valueLength = 0;
  DWORD before = 0;
  STATUS s = NSFItemInfo(note, name, nameLength, &item, &type, &value, &valueLength);
  while (s == NOERROR) {
    const auto* bytes = static_cast<const BYTE*>(OSLockBlock(value));
    if (bytes == nullptr) return nnstatus::kInvalidHandle;
    WORD count = 0;
    // Copied bytewise, so the value needs no alignment; a value shorter than its 4-byte head
    // counts as empty.
    if (valueLength >= kEntriesStart) std::memcpy(&count, bytes + 2, sizeof count);
    // A value of 84 bytes has room for (84 - 4) / 40 = 2 entries.
    const DWORD present = valueLength >= kEntriesStart ? (valueLength - kEntriesStart) / kLinkEntrySize : 0;
    if (count > present) {
      OSUnlockBlock(value);
      AddInLogMessageText("LARIM: %s holds %u link entries but room for %u: its links are broken", nnstatus::kGeneralFailure,
                          name, static_cast<unsigned>(count), static_cast<unsigned>(present));
      return nnstatus::kGeneralFailure;
    }
    // number is never below before here, since an earlier item would have returned it. With 3
    // entries in the first item, number 4 is entry 1 of the second, at byte 4 + 1 * 40 = 44.
    if (number < before + count) {
      void* from = const_cast<BYTE*>(bytes + kEntriesStart + (number - before) * kLinkEntrySize);
      // Converts the entry from canonical to host form; the call advances the pointer it is given,
      // hence the separate variable.
      ODSReadMemory(&from, _NOTELINK, entry, 1);
      OSUnlockBlock(value);
      *found = true;
      return NOERROR;
    }
    OSUnlockBlock(value);
    before += count;
    s = NSFItemInfoNext(note, item, name, nameLength, &item, &type, &value, &valueLength);
  }
  return s;
}

} // namespace

STATUS LookupLinkEntry(NOTEHANDLE note, NOTELINK* entry, WORD number, int useLinks, int useFormLinks) {
  if (entry == nullptr || note == NULLHANDLE || (useLinks == 0 && useFormLinks == 0)) {
    Report("LARIM: Inaccessible $Links reference");
    return nnstatus::kGeneralFailure;
  }
  bool found = false;
  STATUS status = nnstatus::kMissingArgument;
  if (useLinks != 0) status = SearchTable(note, "$Links", number, entry, &found);
  // A general failure in $Links, such as a count past its value, ends the lookup: $FormLinks must
  // not answer for a damaged table.
  if (!found && useFormLinks != 0 && status != nnstatus::kGeneralFailure) {
    // Only asks whether the item exists; if not, the status of the $Links search stands.
    if (NSFItemInfo(note, "$FormLinks", 10, nullptr, nullptr, nullptr, nullptr) != NOERROR) {
      if (useLinks == 0) status = nnstatus::kMissingArgument;
    } else {
      status = SearchTable(note, "$FormLinks", number, entry, &found);
    }
  }
  if (found) return NOERROR;
  if (useLinks == 0) {
    Report("LARIM: Inaccessible $FormLinks to reference");
  } else if (useFormLinks != 0) {
    Report("LARIM: Inaccessible $Links and $FormLinks to reference");
  } else {
    Report("LARIM: Inaccessible $Links to reference");
  }
  return status != NOERROR ? status : nnstatus::kNotFound;
}
