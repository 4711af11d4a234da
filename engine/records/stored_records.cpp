// The walk of a stored rich-text file as its pieces arrive.
#include "records/stored_records.h"

#include "records/record_header.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <new>

namespace {

constexpr const char kSourceTag[] = "rtproc2";

WORD GetWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD GetDword(const BYTE* p) { return GetWord(p) | (static_cast<DWORD>(GetWord(p + 2)) << 16); }

// Signature (the word for word headers, else the low byte) and length of
// the record whose header is at p (RecordHeaderSize bytes present). Zero
// values are the caller's to report.
void ReadHeader(const BYTE* p, WORD* signature, DWORD* length) {
  WORD first = GetWord(p);
  BYTE high = static_cast<BYTE>(first >> 8);
  if (high == 0xFF) {
    *signature = first;
    *length = GetWord(p + 2);
  } else if (high == 0x00) {
    *signature = first & 0xFF;
    *length = GetDword(p + 2);
  } else {
    *signature = first & 0xFF;
    *length = high;
  }
}

STATUS Fail(StoredRecordStream* s, const char* problem) {
  AddInLogMessageText("Larim: Stored rich-text file not %s: %s", NOERROR, s->Purpose, problem);
  s->Status = nnstatus::kGeneralFailure;
  return s->Status;
}

STATUS OutOfMemory(StoredRecordStream* s, int line) {
  AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, line, kSourceTag);
  s->Status = nnstatus::kNoMemory;
  return s->Status;
}

void NextSegment(StoredRecordStream* s) {
  if (s->SegmentLeft > 2) return;
  ++s->SegmentIndex;
  if (s->SegmentIndex >= s->SegmentCount) {
    s->Done = true;
    return;
  }
  s->SegmentStarts = true;
  s->SegmentLeft = s->Segments[s->SegmentIndex];
}

// Bytes the next item of the walk takes, at least those available when the
// answer depends on more of them: the part count, the length table, a
// part's leading word, or a record with its padding. 0 when the walk has
// failed.
DWORD NextItemSize(StoredRecordStream* s, const BYTE* p, DWORD avail) {
  if (s->SegmentCount == 0) return 2;
  if (s->Segments.empty()) return 2u * s->SegmentCount;
  if (s->SegmentStarts) return 2;
  if (avail < 2) return 2;
  DWORD header = RecordHeaderSize(GetWord(p));
  if (avail < header) return header;
  WORD signature = 0;
  DWORD length = 0;
  ReadHeader(p, &signature, &length);
  if (length == 0 || signature == 0) return header;  // reported when handled
  if (length < header) {
    Fail(s, "a record is shorter than its header");
    return 0;
  }
  DWORD stepped = length + (length & 1);
  if (stepped < length || stepped > s->SegmentLeft) {
    Fail(s, "a record passes its segment");
    return 0;
  }
  return stepped;
}

// Handles one whole item of NextItemSize bytes.
STATUS HandleItem(StoredRecordStream* s, const BYTE* p, DWORD size) {
  if (s->SegmentCount == 0) {
    WORD count = GetWord(p);
    if (count == 0 || count > kMaxStoredSegments) {
      AddInLogMessageText("Larim: Stored rich-text file not %s: %u segments", NOERROR, s->Purpose,
                          static_cast<unsigned>(count));
      s->Status = nnstatus::kGeneralFailure;
      return s->Status;
    }
    s->SegmentCount = count;
    return NOERROR;
  }
  if (s->Segments.empty()) {
    try {
      for (DWORD i = 0; i < size; i += 2) s->Segments.push_back(GetWord(p + i));
    } catch (const std::bad_alloc&) {
      return OutOfMemory(s, __LINE__);
    }
    s->SegmentIndex = 0;
    s->SegmentLeft = s->Segments[0];
    s->SegmentStarts = true;
    return NOERROR;
  }
  if (s->SegmentStarts) {
    s->SegmentStarts = false;
    NextSegment(s);  // an empty part
    return NOERROR;
  }
  DWORD remaining = size;
  STATUS status = TakeStoredRecord(s, &p, &remaining);
  if (status != NOERROR) s->Status = status;
  return status;
}

}  // namespace

STATUS TakeStoredRecord(StoredRecordStream* s, const BYTE** record, DWORD* remaining) {
  if (s == nullptr || record == nullptr || *record == nullptr || remaining == nullptr) {
    return nnstatus::kGeneralFailure;
  }
  const BYTE* p = *record;
  if (*remaining < 2 || *remaining < RecordHeaderSize(GetWord(p))) return nnstatus::kGeneralFailure;
  WORD signature = 0;
  DWORD length = 0;
  ReadHeader(p, &signature, &length);
  if (length == 0 || signature == 0) {
    AddInLogMessageText("GSBR - Error: record_length=%ld record_type=%ld", NOERROR, static_cast<long>(length),
                        static_cast<long>(signature));
    return nnstatus::kNotFound;
  }
  DWORD stepped = length + (length & 1);
  if (stepped < length || stepped > *remaining || length < RecordHeaderSize(GetWord(p))) {
    return nnstatus::kGeneralFailure;
  }
  if (s->Handler != nullptr) {
    STATUS status = s->Handler(s, p, signature, length);
    if (status != NOERROR) return status;
  }
  *record += stepped;
  *remaining -= stepped;
  s->SegmentLeft -= stepped < s->SegmentLeft ? stepped : s->SegmentLeft;
  NextSegment(s);
  return NOERROR;
}

STATUS FeedStoredRecords(StoredRecordStream* s, const BYTE* bytes, DWORD length) {
  if (s == nullptr) return nnstatus::kGeneralFailure;
  try {
    // First complete an item cut by the end of the last piece.
    while (!s->Pending.empty() && s->Status == NOERROR && !s->Done) {
      DWORD need = NextItemSize(s, s->Pending.data(), static_cast<DWORD>(s->Pending.size()));
      if (need == 0) return s->Status;
      if (s->Pending.size() < need) {
        DWORD take = need - static_cast<DWORD>(s->Pending.size());
        if (take > length) take = length;
        s->Pending.insert(s->Pending.end(), bytes, bytes + take);
        bytes += take;
        length -= take;
        if (s->Pending.size() < need) return NOERROR;  // more pieces to come
        continue;  // the size may depend on the bytes just added
      }
      std::vector<BYTE> item;
      item.swap(s->Pending);
      if (HandleItem(s, item.data(), need) != NOERROR) return s->Status;
      s->Pending.assign(item.begin() + need, item.end());
    }
    while (length > 0 && s->Status == NOERROR && !s->Done) {
      DWORD need = NextItemSize(s, bytes, length);
      if (need == 0) return s->Status;
      if (need > length) {
        s->Pending.assign(bytes, bytes + length);
        return NOERROR;
      }
      if (HandleItem(s, bytes, need) != NOERROR) return s->Status;
      bytes += need;
      length -= need;
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory(s, __LINE__);
  }
  return s->Status;
}

STATUS FinishStoredRecords(StoredRecordStream* s) {
  if (s == nullptr) return nnstatus::kGeneralFailure;
  if (s->Status != NOERROR) return s->Status;
  if (!s->Done) return Fail(s, "it ends inside a segment or a record");
  return NOERROR;
}
