// Named output caches of the session and its one-segment buffer.
//
// A cache is the sequence of all segments bearing its name in the session's
// cache list (names compare exactly, case included, cut to 15 characters).
// Segments are appended, never grown, so cached text never moves. Segment
// data comes from the pool, tagged with the cache name.
#include "LSXLsiSession.h"

#include "session/memory_pool.h"
#include "session/session_globals.h"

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
