// Named output caches of the session and its one-segment buffer.
//
// A cache is the sequence of all segments bearing its name in the session's
// cache list (names compare exactly, case included, cut to 15 characters).
// Segments are appended, never grown, so cached text never moves. Segment
// data comes from the pool, tagged with the cache name.
#include "LSXLsiSession.h"

#include "session/memory_pool.h"
#include "session/session_globals.h"

#include "nnotes/lmbcs.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr char kActOnText[] = "ActOnText";
constexpr char kNoName[] = "n/a";

bool HasName(const cachedstuff_info* segment, const char* name) {
  return std::strcmp(segment->name, name) == 0;
}

bool HasData(const cachedstuff_info* segment) {
  return segment->data != nullptr && segment->capacity != 0;
}

// Capacity of a segment appended by CopyToCachedStuff.
DWORD SegmentSize(const char* name) {
  return std::strcmp(name, kActOnText) == 0 ? LSXLsiSession::kActOnTextSegment
                                            : LSXLsiSession::kCacheSegment;
}

// LMBCS bytes handed to one translation call: at most 3 bytes come out per
// byte in, so the result always fits the call's 16-bit size.
constexpr std::size_t kTranslatePiece = 4096;
// Control flags of a translation out of LMBCS into the loaded set.
constexpr WORD kOutOfLmbcs = NLS_SOURCEISLMBCS | NLS_TARGETISLOADED;

// Bytes at the start of text that hold whole LMBCS characters; a character
// the end of text may cut (the first half of a surrogate pair included) is
// left out.
std::size_t WholeCharacters(const BYTE* text, std::size_t length) {
  std::size_t pos = 0;
  while (pos < length) {
    if (nn::LmbcsDeclaredLength(text + pos, length - pos) > length - pos) return pos;
    pos += nn::LmbcsCharLength(text + pos, length - pos);
  }
  return pos;
}

// Translates the LMBCS text of a cache's segments into a caller's buffer.
// Segments split text at any byte, so the bytes of a character cut by the
// end of one segment wait for the next; the result is cut on a character
// boundary when the buffer is full.
class CacheTranslator {
 public:
  CacheTranslator(BYTE* out, DWORD maximum, NLS_PINFO set)
      : out_(out), maximum_(maximum), set_(set) {}

  bool Full() const { return total_ >= maximum_ || full_; }

  void Feed(const BYTE* data, DWORD length) {
    while (length > 0 && !Full()) {
      std::size_t take = std::min<std::size_t>(length, kTranslatePiece - pending_);
      std::memcpy(piece_ + pending_, data, take);
      pending_ += take;
      data += take;
      length -= static_cast<DWORD>(take);
      std::size_t whole = WholeCharacters(piece_, pending_);
      Translate(whole);
      std::memmove(piece_, piece_ + whole, pending_ - whole);
      pending_ -= whole;
    }
  }

  // Translates what is left (a cut character becomes the set's
  // replacement), terminates the text when room is left, and returns the
  // bytes written without the terminator.
  DWORD Finish() {
    Translate(pending_);
    pending_ = 0;
    if (total_ < maximum_) out_[total_] = 0;
    return total_;
  }

 private:
  void Translate(std::size_t length) {
    if (length == 0 || Full()) return;
    DWORD room = maximum_ - total_;
    WORD size = room > 0xFFFF ? WORD(0xFFFF) : static_cast<WORD>(room);
    STATUS status = NLS_translate(piece_, static_cast<WORD>(length), out_ + total_, &size,
                                  kOutOfLmbcs, set_);
    total_ += size;
    if (status == nnstatus::kBufferTooSmall) full_ = true;
  }

  BYTE* out_;
  DWORD maximum_;
  NLS_PINFO set_;
  DWORD total_ = 0;
  bool full_ = false;
  BYTE piece_[kTranslatePiece];
  std::size_t pending_ = 0;
};

} // namespace

// Appends a segment record of the name; its data block may be missing
// (capacity 0) when the pool has no memory. Null only when the record
// itself cannot be had.
cachedstuff_info* LSXLsiSession::AppendSegment(DWORD capacity, const char* name) {
  auto* segment = new (std::nothrow) cachedstuff_info{};
  if (segment == nullptr) return nullptr;
  const char* stored = name != nullptr ? name : kNoName;
  std::size_t n = strnlen(stored, cachedstuff_info::kNameMax);
  std::memcpy(segment->name, stored, n);
  segment->name[n] = '\0';
  // The large-block call refuses oversized requests quietly: a capacity no
  // block holds is an answer here, not an alarm.
  if (PoolBlock* block = NurvoAllocLargeBlock(this, __LINE__, segment->name, capacity, 1)) {
    segment->data = static_cast<BYTE*>(block->Data);
    segment->capacity = capacity;
  }
  cachedstuff_info** link = &Globals->CacheList;
  while (*link != nullptr) link = &(*link)->next;
  *link = segment;
  return segment;
}

cachedstuff_info* LSXLsiSession::CreateCachedStuff(DWORD capacity, const char* name) {
  if (Globals == nullptr) return nullptr;
  cachedstuff_info* segment = AppendSegment(capacity, name);
  return segment != nullptr && HasData(segment) ? segment : nullptr;
}

DWORD LSXLsiSession::CopyToCachedStuff(DWORD length, const char* name, const void* bytes,
                                       WORD flag) {
  if (Globals == nullptr || name == nullptr || bytes == nullptr || length == 0) return 0;
  const auto* from = static_cast<const BYTE*>(bytes);
  if (flag != 0) {
    for (cachedstuff_info* s = Globals->CacheList; s != nullptr; s = s->next) {
      if (HasName(s, name)) s->closed = 1;
    }
    // An exact copy is one closed segment of the length plus a zero byte.
    cachedstuff_info* exact =
        length < kPoolLargestBlock ? AppendSegment(length + 1, name) : nullptr;
    if (exact != nullptr && HasData(exact)) {
      std::memcpy(exact->data, from, length);
      exact->data[length] = 0;
      exact->used = length + 1;
      exact->closed = 1;
      exact->value = flag;
      return length;
    }
  }
  cachedstuff_info* segment = nullptr;
  for (cachedstuff_info* s = Globals->CacheList; s != nullptr; s = s->next) {
    if (HasName(s, name) && s->closed == 0) segment = s;
  }
  if (segment == nullptr || segment->used >= segment->capacity) {
    segment = AppendSegment(SegmentSize(name), name);
  }
  DWORD stored = 0;
  while (segment != nullptr && HasData(segment)) {
    DWORD n = std::min(segment->capacity - segment->used, length - stored);
    std::memcpy(segment->data + segment->used, from + stored, n);
    segment->used += n;
    stored += n;
    if (stored == length) break;
    segment = AppendSegment(SegmentSize(name), name);
  }
  return stored;
}

cachedstuff_info* LSXLsiSession::GetCacheBuffer(DWORD length, const char* name) {
  if (Globals == nullptr || name == nullptr || length == 0) return nullptr;
  cachedstuff_info* fits = nullptr;
  for (cachedstuff_info* s = Globals->CacheList; s != nullptr; s = s->next) {
    if (HasName(s, name) && s->capacity - s->used >= length) fits = s;
  }
  if (fits != nullptr) return fits;
  bool small = std::strcmp(name, kActOnText) == 0 && length <= kActOnTextSegment;
  return AppendSegment(small ? kActOnTextSegment : kCacheSegment, name);
}

DWORD LSXLsiSession::LengthOfCachedStuff(const char* name) {
  if (Globals == nullptr || name == nullptr) return 0;
  DWORD total = 0;
  for (const cachedstuff_info* s = Globals->CacheList; s != nullptr; s = s->next) {
    if (HasName(s, name)) total += s->used;
  }
  return total;
}

DWORD LSXLsiSession::CopyFromCachedStuff(DWORD maximum, const char* name, void* buffer) {
  if (Globals == nullptr || name == nullptr || buffer == nullptr || maximum == 0) return 0;
  auto* to = static_cast<BYTE*>(buffer);
  DWORD total = 0;
  for (const cachedstuff_info* s = Globals->CacheList; s != nullptr && total < maximum;
       s = s->next) {
    if (!HasName(s, name) || !HasData(s) || s->used == 0) continue;
    DWORD n = std::min(s->used, maximum - total);
    std::memcpy(to + total, s->data, n);
    total += n;
  }
  return total;
}

DWORD LSXLsiSession::TranslateFromCachedStuff(DWORD maximum, const char* name, void* buffer,
                                              WORD charset) {
  NLS_PINFO set = nullptr;
  if (NLS_load_charset(charset, &set) != NOERROR || set == nullptr) return 0;
  DWORD total = 0;
  if (Globals != nullptr && name != nullptr && buffer != nullptr && maximum != 0) {
    CacheTranslator translator(static_cast<BYTE*>(buffer), maximum, set);
    for (const cachedstuff_info* s = Globals->CacheList; s != nullptr && !translator.Full();
         s = s->next) {
      if (HasName(s, name) && HasData(s)) translator.Feed(s->data, s->used);
    }
    total = translator.Finish();
  }
  NLS_unload_charset(set);
  return total;
}

int LSXLsiSession::MultibyteCharactersInCachedStuff(const char* name, int flag) {
  if (Globals == nullptr || name == nullptr || name[0] == '\0') return 0;
  for (const cachedstuff_info* s = Globals->CacheList; s != nullptr; s = s->next) {
    if (!HasName(s, name) || !HasData(s) || (s->value != 0 && flag == 0)) continue;
    // Characters of the groups 0x01-0x03 and of the UCS-2 group 0x14 do not
    // count; those of every other multibyte group do. The text is LMBCS,
    // the session's set, measured within the segment's used bytes.
    for (DWORD at = 0; at < s->used;) {
      std::size_t n = nn::LmbcsCharLength(s->data + at, s->used - at);
      BYTE lead = s->data[at];
      if (n > 1 && lead > 3 && lead != 0x14) return 1;
      at += static_cast<DWORD>(std::max<std::size_t>(n, 1));
    }
  }
  return 0;
}

int LSXLsiSession::CachedStuffExists(const char* name) {
  if (Globals == nullptr || name == nullptr || name[0] == '\0') return 0;
  for (const cachedstuff_info* s = Globals->CacheList; s != nullptr; s = s->next) {
    if (HasName(s, name)) return 1;
  }
  return 0;
}

cachedstuff_info* LSXLsiSession::GetNextCache(const char* name, cachedstuff_info* segment) {
  if (Globals == nullptr || name == nullptr) return nullptr;
  cachedstuff_info* s = segment != nullptr ? segment->next : Globals->CacheList;
  while (s != nullptr && !HasName(s, name)) s = s->next;
  return s;
}

void LSXLsiSession::CleanUpCachedStuff(const char* name) {
  if (Globals == nullptr) return;
  cachedstuff_info** link = &Globals->CacheList;
  while (cachedstuff_info* s = *link) {
    if (name != nullptr && !HasName(s, name)) {
      link = &s->next;
      continue;
    }
    *link = s->next;
    NurvoDealloc(this, s->data);
    delete s;
  }
}

BYTE* LSXLsiSession::GetOneSegBuffer() {
  return Globals != nullptr ? Globals->OneSegBuffer : nullptr;
}

int LSXLsiSession::CopyFromOneSegBuffer(WORD length, void* buffer) {
  if (Globals == nullptr || buffer == nullptr || length == 0 || length > kOneSegCopyMax) return 0;
  std::memcpy(buffer, Globals->OneSegBuffer, length);
  return 1;
}
