// Items of an open note: lookups and walks, append, delete, copy, scan and
// the typed set and get calls.
#include "nnotes/nsfitem.h"

#include "nnotes/itemvalue.h"
#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/textlist.h"
#include "nnotes/textutil.h"
#include "nls_internal.h"
#include "nsf_store.h"
#include "osmem_internal.h"

#include <algorithm>
#include <cstring>

using nn::store::Item;
using nn::store::kValueBit;
using nn::store::Note;

namespace {

// Longest item name, in bytes.
constexpr std::size_t kMaxItemName = 255;

// Fills the out-parameters shared by the two info calls; a null pointer skips that result. The
// index is used unchecked, so callers must have ruled out the negative result of FindByName first.
void Report(const Note& note, long index, BLOCKID* retItem, WORD* retDataType, BLOCKID* retValue,
            DWORD* retValueLength) {
  const Item& item = *note.items[static_cast<std::size_t>(index)];
  if (retItem) *retItem = {note.self, item.id};
  if (retDataType) *retDataType = item.Type();
  // The value's block ID is the item's ID with kValueBit set. Calls that accept a block ID mask
  // the bit off again, so either ID of the pair finds the same item.
  if (retValue) *retValue = {note.self, item.id | kValueBit};
  // The length covers the whole stored value, including the two bytes in front of the data: a text
  // item holding "abc" reports 5, not 3.
  if (retValueLength) *retValueLength = static_cast<DWORD>(item.value.size());
}

// The note an item of the name and a value of size bytes may be appended
// to, or null with *status why not.
std::shared_ptr<Note> NoteToAppendTo(NOTEHANDLE hNote, std::string_view name, std::size_t size, STATUS* status) {
  auto note = nn::store::LookupNote(hNote, status);
  if (!note) return nullptr;
  // A value begins with its type word, so fewer than 2 bytes cannot form one. An item with no data
  // still has size 2 and passes.
  if (name.empty() || name.size() > kMaxItemName || size < 2) {
    *status = nnstatus::kBadArgument;
    return nullptr;
  }
  // The hook comes after the handle and argument checks, so a call that is rejected for those
  // reasons does not use up a pending forced failure.
  if (nn::store::ConsumeItemAppendFailure()) {
    AddInLogMessageText("Note store: item append of %.*s failed (test hook)", 0,
                        static_cast<int>(name.size()), name.data());
    *status = nnstatus::kGeneralFailure;
    return nullptr;
  }
  return note;
}

// Takes a complete value, type word included, and adds it without looking for items of the same
// name; duplicates are allowed to stand side by side.
STATUS Append(NOTEHANDLE hNote, WORD flags, std::string_view name, std::vector<BYTE> value) {
  STATUS s;
  auto note = NoteToAppendTo(hNote, name, value.size(), &s);
  if (!note) return s;
  note->AddItem(flags, name, std::move(value));
  return NOERROR;
}

// Replaces every item of the name by one item. The append is decided
// before anything is deleted, so a failure leaves the old items in place.
STATUS Replace(NOTEHANDLE hNote, const char* name, WORD flags, WORD type, const std::vector<BYTE>& data) {
  if (name == nullptr) return nnstatus::kBadArgument;
  STATUS s;
  auto note = nn::store::LookupNote(hNote, &s);
  if (!note) return s;
  std::string_view n(name);
  if (n.empty() || n.size() > kMaxItemName) return nnstatus::kBadArgument;
  // The hook is consumed here and AddItem is called directly below. Going through Append would
  // reach the hook only after the old items were gone.
  if (nn::store::ConsumeItemAppendFailure()) {
    AddInLogMessageText("Note store: item append of %s failed (test hook)", 0, name);
    return nnstatus::kGeneralFailure;
  }
  s = NSFItemDelete(hNote, name, static_cast<WORD>(n.size()));
  // Finding nothing to delete is normal: the item is then simply created. The name length fits the
  // WORD cast, having been limited to kMaxItemName above.
  if (s != NOERROR && s != nnstatus::kNotFound) return s;
  note->AddItem(flags, n, nn::store::MakeValue(type, data.data(), static_cast<DWORD>(data.size())));
  return NOERROR;
}

// The first item of the name, or null.
const Item* First(NOTEHANDLE hNote, const char* name, std::shared_ptr<Note>* keep) {
  *keep = nn::store::LookupNote(hNote, nullptr);
  // The returned pointer belongs to the note held in *keep, so callers must keep that alive while
  // using it and must not delete the item meanwhile. A null *keep tells an unknown handle from a
  // missing item.
  if (!*keep || name == nullptr || *name == '\0') return nullptr;
  long i = (*keep)->FindByName(name, 0);
  return i < 0 ? nullptr : (*keep)->items[static_cast<std::size_t>(i)].get();
}

// The entries of a text-list value as views into its bytes; false when a
// length passes the value.
bool TextListViews(const BYTE* data, std::size_t length, std::vector<std::string_view>* out) {
  out->clear();
  if (length < 2) return false;
  const WORD count = nn::store::GetWord(data);
  // The value data is a count word, then one length word per entry, then the texts back to back.
  // With two entries of 3 and 1 bytes, the texts start at 2 + 2 * 2 = 6 and end at 10.
  std::size_t pos = 2 + 2u * count;
  if (pos > length) return false;
  // The spare slot lets NSFItemAppendTextList push its new entry without reallocating.
  out->reserve(count + 1u);
  for (WORD i = 0; i < count; ++i) {
    const WORD n = nn::store::GetWord(data + 2 + 2 * i);
    // Comparing with what remains, rather than adding n to pos, cannot wrap, because pos never
    // exceeds length here. On failure, out may already hold the entries before the bad one.
    if (n > length - pos) return false;
    out->emplace_back(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
  }
  return true;
}

// Gives text and text-list items one shape: plain text counts as a single entry, even when it is
// empty. Other types return false. Unlike TextListViews, the entries are copies that outlive the
// item.
bool TextEntries(const Item& item, std::vector<std::string>* out) {
  const BYTE* data = item.value.data() + 2;
  std::size_t length = item.value.size() - 2;
  if (item.Type() == TYPE_TEXT) {
    out->assign(1, std::string(reinterpret_cast<const char*>(data), length));
    return true;
  }
  return item.Type() == TYPE_TEXT_LIST && nn::DecodeTextList(data, length, out);
}

} // namespace

STATUS NSFItemInfo(NOTEHANDLE hNote, const char* name, WORD nameLength, BLOCKID* retItem,
                   WORD* retDataType, BLOCKID* retValue, DWORD* retValueLength) {
  STATUS s;
  auto note = nn::store::LookupNote(hNote, &s);
  if (!note) return s;
  long i = note->FindByName(nn::store::NameArg(name, nameLength), 0);
  if (i < 0) return nnstatus::kNotFound;
  Report(*note, i, retItem, retDataType, retValue, retValueLength);
  return NOERROR;
}

// Continues a walk over items of one name from the item after prevItem. If prevItem has been
// deleted since, its position is lost and the walk ends with kNotFound, so fetch the next item
// before deleting the current one.
STATUS NSFItemInfoNext(NOTEHANDLE hNote, BLOCKID prevItem, const char* name, WORD nameLength,
                       BLOCKID* retItem, WORD* retDataType, BLOCKID* retValue, DWORD* retValueLength) {
  STATUS s;
  auto note = nn::store::LookupNote(hNote, &s);
  if (!note) return s;
  long prev = note->IndexOf(prevItem.block & ~kValueBit);
  if (prev < 0) return nnstatus::kNotFound;
  long i = note->FindByName(nn::store::NameArg(name, nameLength), static_cast<std::size_t>(prev) + 1);
  if (i < 0) return nnstatus::kNotFound;
  Report(*note, i, retItem, retDataType, retValue, retValueLength);
  return NOERROR;
}

STATUS NSFItemQuery(NOTEHANDLE hNote, BLOCKID itemBlock, char* retName, WORD nameMax,
                    WORD* retNameLength, WORD* retFlags, WORD* retDataType) {
  STATUS s;
  auto note = nn::store::LookupNote(hNote, &s);
  if (!note) return s;
  const Item* item = note->FindItem(itemBlock.block & ~kValueBit);
  if (item == nullptr) return nnstatus::kNotFound;
  if (retName && nameMax) nn::CopyBounded(retName, nameMax, item->name);
  // This is the full length of the name, even when nameMax is too small to hold it.
  if (retNameLength) *retNameLength = static_cast<WORD>(item->name.size());
  if (retFlags) *retFlags = item->flags;
  if (retDataType) *retDataType = item->Type();
  return NOERROR;
}

// An unknown handle and an empty name both answer false; the caller gets no status to tell them
// from an absent item.
BOOL NSFItemIsPresent(NOTEHANDLE hNote, const char* name, WORD nameLength) {
  auto note = nn::store::LookupNote(hNote, nullptr);
  std::string_view n = nn::store::NameArg(name, nameLength);
  return note && !n.empty() && note->FindByName(n, 0) >= 0;
}

STATUS NSFItemAppend(NOTEHANDLE hNote, WORD flags, const char* name, WORD nameLength, WORD dataType,
                     const void* value, DWORD valueLength) {
  // A null value is accepted only with length 0, which appends an item that has a type but no
  // data.
  if (value == nullptr && valueLength != 0) return nnstatus::kBadArgument;
  return Append(hNote, flags, nn::store::NameArg(name, nameLength),
                nn::store::MakeValue(dataType, value, valueLength));
}

// Here the bytes in the block are already a complete value with its type word in front, so
// MakeValue is not used as it is in NSFItemAppend.
STATUS NSFItemAppendObject(NOTEHANDLE hNote, WORD flags, const char* name, WORD nameLength,
                           BLOCKID value, DWORD valueLength, BOOL dealloc) {
  const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
  if (p == nullptr) return nnstatus::kInvalidHandle;
  // NULLBLOCK means the value is a whole memory block rather than a block inside a pool, so its
  // size can be asked for and the length checked against it.
  if (value.block == NULLBLOCK) {
    DWORD size = 0;
    OSMemGetSize(value.pool, &size);
    if (valueLength > size) {
      OSUnlockBlock(value);
      return nnstatus::kBadArgument;
    }
  }
  std::vector<BYTE> copy;
  if (dealloc && value.block == NULLBLOCK) {
    // The block passes to the note: its bytes become the item's value as
    // they are, unless it cannot be taken whole.
    OSUnlockBlock(value);
    STATUS s;
    std::string_view n = nn::store::NameArg(name, nameLength);
    // All refusals happen before the block is taken, so when this call returns an error the caller
    // still owns the block and must free it.
    auto note = NoteToAppendTo(hNote, n, valueLength, &s);
    if (!note) return s;
    if (!nn::TakeMemoryBlock(value.pool, valueLength, &copy)) {
      copy.assign(p, p + valueLength);
      // The bytes now live in copy and ownership was handed over, so the block is freed here to
      // match the case where it was taken.
      OSMemFree(value.pool);
    }
    note->AddItem(flags, n, std::move(copy));
    return NOERROR;
  }
  copy.assign(p, p + valueLength);
  OSUnlockBlock(value);
  return Append(hNote, flags, nn::store::NameArg(name, nameLength), std::move(copy));
}

// Removes every item of the name, ignoring case. The drop in the item count is what tells success
// from kNotFound.
STATUS NSFItemDelete(NOTEHANDLE hNote, const char* name, WORD nameLength) {
  STATUS s;
  auto note = nn::store::LookupNote(hNote, &s);
  if (!note) return s;
  std::string_view n = nn::store::NameArg(name, nameLength);
  if (n.empty()) return nnstatus::kBadArgument;
  std::size_t before = note->items.size();
  std::erase_if(note->items, [&](const auto& item) { return nn::EqualsNoCase(item->name, n); });
  return note->items.size() == before ? nnstatus::kNotFound : NOERROR;
}

// Removes just the one item, leaving others of the same name in place.
STATUS NSFItemDeleteByBLOCKID(NOTEHANDLE hNote, BLOCKID itemBlock) {
  STATUS s;
  auto note = nn::store::LookupNote(hNote, &s);
  if (!note) return s;
  long i = note->IndexOf(itemBlock.block & ~kValueBit);
  if (i < 0) return nnstatus::kNotFound;
  note->items.erase(note->items.begin() + i);
  return NOERROR;
}

// The pool half of the block ID names the source note and hNote the target. The copy is appended,
// so items of that name already in the target remain.
STATUS NSFItemCopy(NOTEHANDLE hNote, BLOCKID itemBlock) {
  STATUS s;
  auto src = nn::store::LookupNote(itemBlock.pool, &s);
  if (!src) return s;
  const Item* item = src->FindItem(itemBlock.block & ~kValueBit);
  if (item == nullptr) return nnstatus::kNotFound;
  std::vector<BYTE> value = item->value;  // copied first: source and target may be one note
  return Append(hNote, item->flags, std::string(item->name), std::move(value));
}

STATUS NSFItemScan(NOTEHANDLE hNote, NSFITEMSCANPROC proc, void* context) {
  STATUS s;
  auto note = nn::store::LookupNote(hNote, &s);
  if (!note) return s;
  if (proc == nullptr) return nnstatus::kBadArgument;
  // The callback may add or delete items: walk the IDs present at the start.
  std::vector<BLOCK> ids;
  for (const auto& item : note->items) ids.push_back(item->id);
  for (BLOCK id : ids) {
    // Looking the ID up again skips items that an earlier callback deleted. Items added during the
    // scan are not in the list and are not visited.
    Item* item = note->FindItem(id);
    if (item == nullptr) continue;
    // The callback receives the value with its type word. It may delete the very item it was
    // given, so item must not be used after it returns. A status other than NOERROR stops the scan
    // and becomes its result.
    s = proc(0, item->flags, item->name.data(), static_cast<WORD>(item->name.size()),
             item->value.data(), static_cast<DWORD>(item->value.size()), context);
    if (s != NOERROR) return s;
  }
  return NOERROR;
}

STATUS NSFItemSetText(NOTEHANDLE hNote, const char* name, const char* text, WORD textLength) {
  return NSFItemSetTextSummary(hNote, name, text, textLength, TRUE);
}

STATUS NSFItemSetTextSummary(NOTEHANDLE hNote, const char* name, const char* text, WORD textLength,
                             BOOL summary) {
  // Null text still replaces the item, leaving it with empty text instead of deleting it.
  std::string_view t = nn::store::NameArg(text ? text : "", text ? textLength : 0);
  std::vector<BYTE> data(t.begin(), t.end());
  return Replace(hNote, name, summary ? ITEM_SUMMARY : 0, TYPE_TEXT, data);
}

STATUS NSFItemSetNumber(NOTEHANDLE hNote, const char* name, const NUMBER* number) {
  if (number == nullptr) return nnstatus::kBadArgument;
  return Replace(hNote, name, ITEM_SUMMARY, TYPE_NUMBER, nn::EncodeNumber(*number));
}

STATUS NSFItemSetTime(NOTEHANDLE hNote, const char* name, const TIMEDATE* time) {
  if (time == nullptr) return nnstatus::kBadArgument;
  return Replace(hNote, name, ITEM_SUMMARY, TYPE_TIME, nn::EncodeTime(*time));
}

STATUS NSFItemAppendTextList(NOTEHANDLE hNote, const char* name, const char* text, WORD textLength,
                             BOOL allowDuplicates) {
  std::shared_ptr<Note> note;
  const Item* item = First(hNote, name, &note);
  if (!note) return nnstatus::kInvalidHandle;
  // First also returns null for a missing name, so this check is needed to keep that case from
  // being treated as an item still to be created.
  if (name == nullptr || *name == '\0') return nnstatus::kBadArgument;
  std::string_view entry(nn::store::NameArg(text ? text : "", text ? textLength : 0));
  // The entries are read in place: a list grown one entry at a time to
  // thousands of entries must not copy every entry at every step.
  std::vector<std::string_view> entries;
  WORD flags = ITEM_SUMMARY;
  // Owns the text of a plain text item while entries holds a view of it, so it must live until the
  // new value is built.
  std::string single;
  if (item != nullptr) {
    const BYTE* data = item->value.data() + 2;
    const std::size_t length = item->value.size() - 2;
    // A plain text item becomes the first entry of the new list. An item of any other type, or a
    // malformed list, is refused and left as it was.
    if (item->Type() == TYPE_TEXT) {
      single.assign(reinterpret_cast<const char*>(data), length);
      entries.push_back(single);
    } else if (item->Type() != TYPE_TEXT_LIST || !TextListViews(data, length, &entries)) {
      return nnstatus::kGeneralFailure;
    }
    flags = item->flags;
  }
  // The comparison is exact, so entries differing only in case both stay. A match counts as
  // success and changes nothing; a plain text item also keeps its type.
  if (!allowDuplicates && std::find(entries.begin(), entries.end(), entry) != entries.end()) {
    return NOERROR;
  }
  entries.push_back(entry);
  std::size_t size = 2;
  // Each entry costs its length word plus its bytes. Adding "c" to a list holding "ab" gives 2 +
  // (2 + 2) + (2 + 1) = 9 bytes.
  for (std::string_view e : entries) size += 2 + e.size();
  // Count and entry length must each fit a word, as addWord keeps only the low 16 bits. The check
  // precedes Replace, so a full list keeps its old contents.
  if (entries.size() > 0xFFFF || entry.size() > 0xFFFF || size > MAXLISTSIZE) return nnstatus::kListFull;
  std::vector<BYTE> data;
  data.reserve(size);
  // Writes the low byte first, so a length of 300 is stored as 0x2C, 0x01.
  auto addWord = [&data](std::size_t v) {
    data.push_back(static_cast<BYTE>(v & 0xFF));
    data.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
  };
  addWord(entries.size());
  for (std::string_view e : entries) addWord(e.size());
  for (std::string_view e : entries) data.insert(data.end(), e.begin(), e.end());
  // The views point into the old item, which Replace deletes; by now every byte has been copied
  // into data.
  return Replace(hNote, name, flags, TYPE_TEXT_LIST, data);
}

// For a text list this yields the first entry. A result of 0 can mean empty text as well as a
// missing item.
WORD NSFItemGetText(NOTEHANDLE hNote, const char* name, char* buffer, WORD bufferLength) {
  return NSFItemGetTextListEntry(hNote, name, 0, buffer, bufferLength);
}

BOOL NSFItemGetNumber(NOTEHANDLE hNote, const char* name, NUMBER* retNumber) {
  std::shared_ptr<Note> note;
  const Item* item = First(hNote, name, &note);
  if (item == nullptr || retNumber == nullptr) return FALSE;
  const BYTE* data = item->value.data() + 2;
  std::size_t length = item->value.size() - 2;
  if (item->Type() == TYPE_NUMBER) return nn::DecodeNumber(data, length, retNumber);
  std::vector<NUMBER> singles;
  std::vector<NUMBER_PAIR> pairs;
  // A range item answers with its first single number. One that holds only pairs has no single
  // value to give and returns FALSE.
  if (item->Type() != TYPE_NUMBER_RANGE || !nn::DecodeNumbers(data, length, &singles, &pairs) ||
      singles.empty()) {
    return FALSE;
  }
  *retNumber = singles[0];
  return TRUE;
}

BOOL NSFItemGetTime(NOTEHANDLE hNote, const char* name, TIMEDATE* retTime) {
  std::shared_ptr<Note> note;
  const Item* item = First(hNote, name, &note);
  if (item == nullptr || retTime == nullptr) return FALSE;
  const BYTE* data = item->value.data() + 2;
  std::size_t length = item->value.size() - 2;
  if (item->Type() == TYPE_TIME) return nn::DecodeTime(data, length, retTime);
  std::vector<TIMEDATE> singles;
  std::vector<TIMEDATE_PAIR> pairs;
  // As with numbers, a range that holds only pairs of times returns FALSE.
  if (item->Type() != TYPE_TIME_RANGE || !nn::DecodeTimes(data, length, &singles, &pairs) ||
      singles.empty()) {
    return FALSE;
  }
  *retTime = singles[0];
  return TRUE;
}

// A plain text item counts as one entry; a missing item, another type or a malformed list counts
// as 0.
WORD NSFItemGetTextListEntries(NOTEHANDLE hNote, const char* name) {
  std::shared_ptr<Note> note;
  const Item* item = First(hNote, name, &note);
  std::vector<std::string> entries;
  if (item == nullptr || !TextEntries(*item, &entries)) return 0;
  return static_cast<WORD>(entries.size());
}

// Entries are numbered from 0. Each call decodes the whole list again, so reading a long list
// entry by entry repeats that work every time.
WORD NSFItemGetTextListEntry(NOTEHANDLE hNote, const char* name, WORD entry, char* buffer,
                             WORD bufferLength) {
  // Terminating the buffer first means every failure below leaves an empty string rather than the
  // caller's old contents.
  if (buffer != nullptr && bufferLength != 0) buffer[0] = '\0';
  std::shared_ptr<Note> note;
  const Item* item = First(hNote, name, &note);
  std::vector<std::string> entries;
  if (item == nullptr || buffer == nullptr || bufferLength == 0 || !TextEntries(*item, &entries) ||
      entry >= entries.size()) {
    return 0;
  }
  return static_cast<WORD>(nn::nls::CopyBoundedLmbcs(buffer, bufferLength, entries[entry]));
}
