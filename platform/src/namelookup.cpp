// Directory lookups: names looked up in views of names.nsf, the answers
// packed into one memory block, and the readers of that block (layout in
// namelookup.h).
#include "nnotes/namelookup.h"

#include "nls_internal.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osfile.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/textlist.h"
#include "nsf_store.h"
#include "view_eval.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using nn::store::GetDword;
using nn::store::GetWord;
using nn::store::PutDword;
using nn::store::PutWord;

namespace {

// Leads the block so that BlockLength can refuse a pointer to anything else before it reads a
// length.
constexpr char kMagic[4] = {'N', 'L', 'K', '1'};
// Magic, then the total block length at offset 4, the number of names as a word at offset 8, and
// two zero bytes.
constexpr DWORD kHeaderSize = 12;
// Record length, match count as a word, and a zero word; the matches follow directly.
constexpr DWORD kNameHeader = 8;
// Record length, item count as a word, a zero word, and the note ID; the items follow directly.
constexpr DWORD kMatchHeader = 12;
// Item type as a word, a zero word, and the value's byte size without padding. All four header
// sizes are multiples of 4, which keeps the records aligned once the values are padded.
constexpr DWORD kItemHeader = 8;
constexpr const char* kDirectory = "names.nsf";

// Splits strings laid end to end, each closed by its own NUL. An empty string still counts as an
// entry and moves the list on by one byte, so positions match the caller's numbering. A null list
// gives an empty vector.
std::vector<std::string> Packed(const char* list, WORD count) {
  std::vector<std::string> out;
  for (WORD i = 0; i < count && list != nullptr; ++i) {
    out.emplace_back(list);
    list += out.back().size() + 1;
  }
  return out;
}

// Fills in a length once its record is complete. It takes an offset, not a pointer, because
// appending can reallocate the vector.
void PutAt(std::vector<BYTE>* buf, std::size_t at, DWORD v) { PutDword(buf->data() + at, v); }

void AppendWord(std::vector<BYTE>* buf, WORD v) {
  BYTE b[2];
  PutWord(b, v);
  buf->insert(buf->end(), b, b + 2);
}

void AppendDword(std::vector<BYTE>* buf, DWORD v) {
  BYTE b[4];
  PutDword(b, v);
  buf->insert(buf->end(), b, b + 4);
}

// Appends one match: the note's items in the order asked for.
STATUS AppendMatch(DBHANDLE db, NOTEID id, const std::vector<std::string>& items, std::vector<BYTE>* buf) {
  NOTEHANDLE note;
  // The note is opened before anything is appended, so a failed open leaves the buffer as it was.
  STATUS s = NSFNoteOpen(db, id, 0, &note);
  if (s != NOERROR) return s;
  std::size_t start = buf->size();
  // Placeholder for the record length, patched below once the items are in.
  AppendDword(buf, 0);
  AppendWord(buf, static_cast<WORD>(items.size()));
  AppendWord(buf, 0);
  AppendDword(buf, id);
  for (const std::string& name : items) {
    WORD type = 0;
    BLOCKID block;
    DWORD length = 0;
    const BYTE* p = nullptr;
    // The stored value begins with a two-byte word that is not copied, hence the minimum of 2 and
    // the later p + 2. The upper limit keeps the size within the WORD that NAMELocateItem returns.
    if (NSFItemInfo(note, name.c_str(), static_cast<WORD>(name.size()), nullptr, &type, &block, &length) ==
            NOERROR &&
        length >= 2 && length - 2 <= 0xFFFF) {
      p = static_cast<const BYTE*>(OSLockBlock(block));
    }
    DWORD size = p ? length - 2 : 0;
    // An item that is absent or too large still gets a header, with type 0 and size 0. Readers
    // find items by position, so leaving it out would shift every later item.
    AppendWord(buf, p ? type : 0);
    AppendWord(buf, 0);
    AppendDword(buf, size);
    if (p) {
      buf->insert(buf->end(), p + 2, p + 2 + size);
      OSUnlockBlock(block);
    }
    while (buf->size() % 4 != 0) buf->push_back(0);
  }
  NSFNoteClose(note);
  PutAt(buf, start, static_cast<DWORD>(buf->size() - start));
  return NOERROR;
}

// The whole block's length when p starts a well-formed block, else 0.
DWORD BlockLength(const void* lookup) {
  const auto* p = static_cast<const BYTE*>(lookup);
  if (p == nullptr || std::memcmp(p, kMagic, 4) != 0) return 0;
  return GetDword(p + 4);
}

// A record of the given header size inside [p, end): its length, or 0.
DWORD RecordLength(const BYTE* p, const BYTE* end, DWORD header) {
  // A p equal to end also gives 0, which is how the readers notice that they have walked past the
  // last record.
  if (p == nullptr || end - p < static_cast<std::ptrdiff_t>(header)) return 0;
  DWORD n = GetDword(p);
  // A length below the header size is refused too; a zero length would otherwise keep a walk on
  // the same record.
  return n >= header && n <= static_cast<DWORD>(end - p) ? n : 0;
}

} // namespace

// Builds the answer in a vector, one record per name with its matches nested inside, and copies it
// to a memory block at the end. The caller gets a handle only on success and then owns that block.
// An error at any step abandons the whole answer.
STATUS NAMELookup(const char* server, WORD, WORD numNameSpaces, const char* nameSpaces, WORD numNames,
                  const char* names, WORD numItems, const char* items, DHANDLE* rethBuffer) {
  if (rethBuffer == nullptr) return nnstatus::kBadArgument;
  *rethBuffer = NULLHANDLE;
  if (server != nullptr && !nn::store::IsLocalServer(server)) {
    AddInLogMessageText("Directory: server %s not reachable for a name lookup", nnstatus::kServerNotReachable,
                        server);
    return nnstatus::kServerNotReachable;
  }
  // A null list is accepted only when its count is zero.
  if ((numNameSpaces && !nameSpaces) || (numNames && !names) || (numItems && !items)) {
    return nnstatus::kBadArgument;
  }
  std::vector<std::string> views = Packed(nameSpaces, numNameSpaces);
  std::vector<std::string> keys = Packed(names, numNames);
  std::vector<std::string> itemNames = Packed(items, numItems);
  DBHANDLE db;
  STATUS s = nn::store::OpenKeptDatabase(kDirectory, &db);
  if (s != NOERROR) {
    AddInLogMessageText("Directory: cannot open %s", s, kDirectory);
    return s == nnstatus::kFileNotFound ? nnstatus::kFileNotFound : s;
  }
  // All views are resolved before any name is searched. A view that is not found leaves s set,
  // which skips the loops below and goes on to the close.
  std::vector<NOTEID> viewIds;
  for (const std::string& v : views) {
    NOTEID id = 0;
    s = nn::view::FindView(db, v, &id);
    if (s != NOERROR) break;
    viewIds.push_back(id);
  }
  std::vector<BYTE> buf(kHeaderSize, 0);
  std::memcpy(buf.data(), kMagic, 4);
  PutWord(buf.data() + 8, numNames);
  for (std::size_t n = 0; s == NOERROR && n < keys.size(); ++n) {
    std::vector<NOTEID> found;
    // An empty name searches no view but still gets a record with zero matches, so the records
    // stay in step with the names passed in.
    for (std::size_t v = 0; s == NOERROR && v < viewIds.size() && !keys[n].empty(); ++v) {
      std::vector<NOTEID> ids;
      s = nn::view::KeyMatches(db, viewIds[v], keys[n], &ids);
      for (NOTEID id : ids) {
        // A note found through several views is kept once, at its first place: views giving 10, 12
        // and then 12, 14 result in 10, 12, 14.
        if (std::find(found.begin(), found.end(), id) == found.end()) found.push_back(id);
      }
    }
    std::size_t start = buf.size();
    AppendDword(&buf, 0);
    // The count is a word, so it is capped here, and the loop below stops at the same cap to agree
    // with it.
    AppendWord(&buf, static_cast<WORD>(std::min<std::size_t>(found.size(), 0xFFFF)));
    AppendWord(&buf, 0);
    for (std::size_t m = 0; s == NOERROR && m < found.size() && m < 0xFFFF; ++m) {
      s = AppendMatch(db, found[m], itemNames, &buf);
    }
    PutAt(&buf, start, static_cast<DWORD>(buf.size() - start));
  }
  // Closed before the status is tested, so failed lookups release the database as well.
  nn::store::CloseKeptDatabase(db);
  if (s != NOERROR) return s;
  // The total is known only now; the readers take it as the end of the block.
  PutAt(&buf, 4, static_cast<DWORD>(buf.size()));
  DHANDLE h;
  s = OSMemAlloc(0, static_cast<DWORD>(buf.size()), &h);
  if (s != NOERROR) return s;
  std::memcpy(OSLockObject(h), buf.data(), buf.size());
  OSUnlockObject(h);
  *rethBuffer = h;
  return NOERROR;
}

// Pass null to get the first name and the previous result to get the next one. Null comes back
// after the last name or when a record does not fit the block.
void* NAMELocateNextName(void* lookup, void* name, WORD* retNumMatches) {
  if (retNumMatches != nullptr) *retNumMatches = 0;
  DWORD total = BlockLength(lookup);
  if (total < kHeaderSize) return nullptr;
  auto* base = static_cast<BYTE*>(lookup);
  BYTE* end = base + total;
  BYTE* p;
  if (name == nullptr) {
    if (GetWord(base + 8) == 0) return nullptr;
    p = base + kHeaderSize;
  } else {
    auto* cur = static_cast<BYTE*>(name);
    // The previous record must lie behind the block header and before its end, or its length is
    // not read.
    if (cur < base + kHeaderSize || cur >= end) return nullptr;
    DWORD n = RecordLength(cur, end, kNameHeader);
    if (n == 0) return nullptr;
    p = cur + n;
  }
  if (RecordLength(p, end, kNameHeader) == 0) return nullptr;
  if (retNumMatches != nullptr) *retNumMatches = GetWord(p + 4);
  return p;
}

// Walks matches as NAMELocateNextName walks names, but bounded by the name's own record, so it
// stops before the next name's matches.
void* NAMELocateNextMatch(void* lookup, void* name, void* match) {
  DWORD total = BlockLength(lookup);
  auto* base = static_cast<BYTE*>(lookup);
  auto* nameRec = static_cast<BYTE*>(name);
  if (total < kHeaderSize || nameRec < base + kHeaderSize || nameRec >= base + total) return nullptr;
  DWORD nameLength = RecordLength(nameRec, base + total, kNameHeader);
  if (nameLength == 0) return nullptr;
  BYTE* end = nameRec + nameLength;
  BYTE* p;
  if (match == nullptr) {
    p = nameRec + kNameHeader;
  } else {
    auto* cur = static_cast<BYTE*>(match);
    if (cur < nameRec + kNameHeader || cur >= end) return nullptr;
    DWORD n = RecordLength(cur, end, kMatchHeader);
    if (n == 0) return nullptr;
    p = cur + n;
  }
  return RecordLength(p, end, kMatchHeader) == 0 ? nullptr : p;
}

// Only the match pointer is given, so the bounds come from the record's own length. Items vary in
// size, so the walk starts at the first one each time.
void* NAMELocateItem(void* match, WORD itemNumber, WORD* retDataType, WORD* retSize) {
  if (retDataType != nullptr) *retDataType = 0;
  if (retSize != nullptr) *retSize = 0;
  auto* m = static_cast<BYTE*>(match);
  if (m == nullptr) return nullptr;
  DWORD length = GetDword(m);
  if (length < kMatchHeader || itemNumber >= GetWord(m + 4)) return nullptr;
  BYTE* end = m + length;
  BYTE* p = m + kMatchHeader;
  // The loop needs no limit of its own: it returns at the wanted item or at the first one that
  // does not fit.
  for (WORD i = 0;; ++i) {
    if (end - p < static_cast<std::ptrdiff_t>(kItemHeader)) return nullptr;
    DWORD size = GetDword(p + 4);
    // The check above guarantees a full item header, so this subtraction cannot wrap.
    if (size > static_cast<DWORD>(end - p) - kItemHeader) return nullptr;
    if (i == itemNumber) {
      WORD type = GetWord(p);
      // Type 0 is the mark AppendMatch leaves for an item it could not supply.
      if (type == 0) return nullptr;
      if (retDataType != nullptr) *retDataType = type;
      if (retSize != nullptr) *retSize = static_cast<WORD>(size);
      return p + kItemHeader;
    }
    // Steps over the padding as well: a 5-byte value takes 8 + 8 = 16 bytes.
    p += kItemHeader + ((size + 3) & ~3u);
  }
}

STATUS NAMEGetTextItem(void* match, WORD itemNumber, WORD valueNumber, char* buffer, WORD bufferLength) {
  if (buffer == nullptr || bufferLength == 0) return nnstatus::kBadArgument;
  // Set first, so each failure below leaves an empty string in the buffer.
  buffer[0] = '\0';
  WORD type = 0, size = 0;
  const auto* value = static_cast<const BYTE*>(NAMELocateItem(match, itemNumber, &type, &size));
  if (value == nullptr) return nnstatus::kNotFound;
  std::string_view text;
  // Plain text has a single value, number 0; a higher number ends in kNotFound.
  if (type == TYPE_TEXT && valueNumber == 0) {
    text = std::string_view(reinterpret_cast<const char*>(value), size);
  } else if (type == TYPE_TEXT_LIST) {
    // LIST: entry count, then the entry lengths, then the texts.
    if (size < 2) return nnstatus::kNotFound;
    WORD count = GetWord(value);
    // The length table must fit before it is read: 3 entries need 2 + 6 = 8 bytes.
    if (valueNumber >= count || 2u + 2u * count > size) return nnstatus::kNotFound;
    std::size_t offset = 2u + 2u * count;
    // With entry lengths 3, 4 and 2, value 2 starts at 8 + 3 + 4 = 15 and needs a size of at least
    // 17.
    for (WORD i = 0; i < valueNumber; ++i) offset += GetWord(value + 2 + 2 * i);
    WORD n = GetWord(value + 2 + 2 * valueNumber);
    if (offset + n > size) return nnstatus::kNotFound;
    text = std::string_view(reinterpret_cast<const char*>(value) + offset, n);
  } else {
    return nnstatus::kNotFound;
  }
  // One byte is held back for the NUL. Text that does not fit is shortened and the call still
  // returns NOERROR.
  std::size_t cut = nn::nls::LmbcsCut(text, bufferLength - 1u);
  std::memcpy(buffer, text.data(), cut);
  buffer[cut] = '\0';
  return NOERROR;
}
