// EvaluateComputedText: the named image resources of an item's stored
// records, plain names taken as they stand, formula names evaluated.
#include "collection/computed_text.h"

#include "NurvoRTItem.h"
#include "records/record_header.h"
#include "session/epub_resources.h"
#include "writer/text_list.h"

#include "nnotes/formula.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The stored record (4-byte header): flags, type, class, name length, the
// two hint lengths and 8 reserved bytes; then the hints, for a named
// element a time, then the name. (The loaded record nodes of
// records/signatures.h count 2 bytes more: their header is longer.)
constexpr DWORD kFixedPart = 26;
constexpr DWORD kNamedTime = 8;
constexpr WORD kNamedElement = 3;
constexpr WORD kImageResource = 19;
constexpr DWORD kFlagFormula = 1;
constexpr WORD kJoinLimit = 65342;

// What one call of EvaluateComputedText hands to each record through the untyped context. It holds
// the address of the head pointer, so that the first node can be hung on an empty list; index may
// be null.
struct Walk {
  NurvoRTItem* item;
  EpubResourceEntry** head;
  WORD slot;
  EpubResourceIndex* index;
};

// Slot 2 and "Logo.PNG" give "2:logo.png". The slot is digits only, so the first colon ends it and
// two slots cannot share a key. The cast to unsigned char is needed because tolower is undefined
// for negative values.
std::string IndexKey(WORD slot, const std::string& name) {
  std::string key = std::to_string(slot) + ":" + name;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// Low byte first, read bytewise so that p may be at an odd address: 5A FF gives 0xFF5A.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD Dword(const BYTE* p) { return Word(p) | static_cast<DWORD>(Word(p + 2)) << 16; }

// A formula result (type word first) as text; "" for types that give none.
std::string ResultText(const BYTE* value, WORD length) {
  if (length < 2) return {};
  const WORD type = Word(value);
  const BYTE* data = value + 2;
  const WORD size = static_cast<WORD>(length - 2);
  char number[64] = {};
  double d = 0;
  switch (type) {
    case TYPE_NUMBER:
      if (size < sizeof d) return {};
      // Copied rather than cast, since the number follows a 2-byte type word and may not be
      // aligned for a double.
      std::memcpy(&d, data, sizeof d);
      // "%g" keeps six significant digits: 1234567 becomes "1.23457e+06".
      std::snprintf(number, sizeof number, "%g", d);
      return number;
    case TYPE_NUMBER_RANGE:
      // A list with no single numbers gives no text; otherwise only its first number is used.
      if (size < 4 + sizeof d || Word(data) == 0) return {};
      std::memcpy(&d, data + 4, sizeof d);  // after the list and range counts
      std::snprintf(number, sizeof number, "%g", d);
      return number;
    case TYPE_TEXT:
      return std::string(reinterpret_cast<const char*>(data), size);
    case TYPE_TEXT_LIST: {
      std::vector<char> joined(kJoinLimit + 1);
      JoinTextList(data, joined.data(), ";", kJoinLimit);
      return joined.data();
    }
    default:
      return {};
  }
}

// Appends one node unless the slot already has the name. The alias is cut first, so "logo|small"
// is looked up as "logo", and "|small" leaves an empty name that is ignored. The cut to the node's
// size also comes before the lookup, so the key matches what is stored.
void AddName(Walk* walk, std::string name) {
  const std::size_t bar = name.find('|');
  if (bar != std::string::npos) name.resize(bar);
  if (name.empty()) return;
  // The node keeps 131 characters: names alike in those are one resource.
  if (name.size() >= sizeof EpubResourceEntry::Name) name.resize(sizeof EpubResourceEntry::Name - 1);
  EpubResourceEntry** link = walk->head;
  EpubResourceIndex* index = walk->index;
  if (index != nullptr) {
    if (index->ByName.count(IndexKey(walk->slot, name)) != 0) return;
    // The first call with an index has no Tail yet and walks from the head; later calls start at
    // the last link.
    if (index->Tail != nullptr) link = index->Tail;
    while (*link != nullptr) link = &(*link)->Next;
  } else {
    // Without an index the duplicate search also finds the end: link stops at the null pointer
    // where the new node goes.
    for (; *link != nullptr; link = &(*link)->Next) {
      const EpubResourceEntry* e = *link;
      if (e->Kind == kEpubResourceImage && e->Slot == walk->slot && strcasecmp(e->Name, name.c_str()) == 0) return;
    }
  }
  auto* node = new EpubResourceEntry{};
  node->Kind = kEpubResourceImage;
  std::snprintf(node->Name, sizeof node->Name, "%s", name.c_str());
  node->Slot = walk->slot;
  *link = node;
  if (index != nullptr) {
    index->ByName.emplace(IndexKey(walk->slot, name), node);
    // Tail points into the node just added, so the index must not be used again once that node is
    // deleted.
    index->Tail = &node->Next;
  }
}

} // namespace

STATUS EvaluateComputedTextRecord(const void* record, WORD signature, DWORD length, void* context) {
  auto* walk = static_cast<Walk*>(context);
  if (signature != 0xFF5A && signature != 0xFF71 && signature != 0xFF78 && signature != 0xFFF6) return NOERROR;
  const BYTE* p = static_cast<const BYTE*>(record);
  // The length test comes first, as the fields read after it lie within the 26 fixed bytes.
  if (length < kFixedPart || Word(p + 8) != kNamedElement || Word(p + 10) != kImageResource) return NOERROR;
  const DWORD nameLength = Word(p + 12);
  // With hints of 4 and 0 bytes the name starts at 26 + 4 + 0 + 8 = 38, so a 10-byte name needs a
  // record of at least 48. The lengths are 16-bit values, so these sums cannot wrap a DWORD.
  const DWORD start = kFixedPart + Word(p + 14) + Word(p + 16) + kNamedTime;
  if (start + nameLength > length) {
    AddInLogMessageText("LARIM: A corrupt resource record (its lengths pass its end) is skipped", NOERROR);
    return NOERROR;
  }
  const BYTE* name = p + start;
  if ((Dword(p + 4) & kFlagFormula) == 0) {
    // The name ends at its first zero byte or at nameLength, whichever comes first.
    AddName(walk, std::string(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), nameLength)));
    return NOERROR;
  }
  // The formula is copied, so that a compiled text at an odd place is read
  // from its own block.
  std::vector<BYTE> formula(name, name + nameLength);
  HCOMPUTE compute = NULLHANDLE;
  STATUS status = NSFComputeStart(0, formula.data(), &compute);
  if (status != NOERROR) return status;
  NurvoRTItem* item = walk->item;
  const NOTEHANDLE note = item->EvalNoteHandle != NULLHANDLE ? item->EvalNoteHandle : item->NoteHandle;
  DHANDLE result = NULLHANDLE;
  WORD resultLength = 0;
  std::string text;
  // A failed evaluation leaves text empty, which AddName ignores, and the compute handle is still
  // stopped below. The result is copied into text before its memory is unlocked and freed.
  if (NSFComputeEvaluate(compute, note, &result, &resultLength, nullptr, nullptr, nullptr) == NOERROR &&
      result != NULLHANDLE) {
    const auto* value = static_cast<const BYTE*>(OSLockObject(result));
    if (value != nullptr) text = ResultText(value, resultLength);
    OSUnlockObject(result);
    OSMemFree(result);
  }
  status = NSFComputeStop(compute);
  AddName(walk, text);
  return status;
}

STATUS EvaluateComputedText(NurvoRTItem* item, EpubResourceEntry** head, WORD slot, EpubResourceIndex* index) {
  if (item == nullptr || head == nullptr || item->NoteHandle == NULLHANDLE || item->ItemName.empty()) return NOERROR;
  Walk walk{item, head, slot, index};
  const char* name = item->ItemName.c_str();
  // The second pass runs only when the first met kMoreItems; it starts again at the first item,
  // and names already added are caught by AddName's duplicate check. In the second pass that
  // status is returned to the caller.
  for (int pass = 0; pass < 2; ++pass) {
    BLOCKID itemBlock{}, valueBlock{};
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(item->NoteHandle, name, MAXWORD, &itemBlock, &type, &valueBlock, &length);
    bool restart = false;
    while (status == NOERROR) {
      if (type != TYPE_COMPOSITE) item->ErrorNumber = nnstatus::kEngineNotComposite;
      const BYTE* locked = static_cast<const BYTE*>(OSLockBlock(valueBlock));
      if (locked == nullptr) return nnstatus::kNoMemory;
      // The value is copied and unlocked before the walk, so formulas are evaluated without
      // holding its lock.
      std::vector<BYTE> value(locked, locked + length);
      OSUnlockBlock(valueBlock);
      STATUS walked = NOERROR;
      // Offset 2 skips the value's type word; each round needs at least the 2 signature bytes.
      for (DWORD at = 2; at + 2 <= value.size();) {
        const DWORD header = RecordHeaderSize(Word(value.data() + at));
        if (at + header > value.size()) break;
        DWORD recordLength = 0;
        WORD signature = 0;
        if (ReadRecordHeader(value.data() + at, &recordLength, &signature) != NOERROR) break;
        // By subtraction: a length near 4 GB would wrap the sum and walk back.
        if (recordLength < header || recordLength > value.size() - at) {
          AddInLogMessageText("LARIM: A corrupt record (its length passes the item's end) ends the walk", NOERROR);
          break;
        }
        walked = EvaluateComputedTextRecord(value.data() + at, signature, recordLength, &walk);
        if (walked != NOERROR) break;
        // Records start at even offsets, so a 27-byte record advances 28. An odd last record may
        // put at one past the end, which the loop condition handles.
        at += recordLength + (recordLength & 1);
      }
      if (walked == nnstatus::kMoreItems && pass == 0) {
        restart = true;
        break;
      }
      // kListEnd only ends this item's records and the next item follows, while kNotFound ends the
      // whole walk without an error.
      if (walked != NOERROR && walked != nnstatus::kNotFound && walked != nnstatus::kListEnd) return walked;
      if (walked == nnstatus::kNotFound) break;
      status = NSFItemInfoNext(item->NoteHandle, itemBlock, name, MAXWORD, &itemBlock, &type, &valueBlock, &length);
    }
    if (!restart) break;
  }
  return NOERROR;
}
