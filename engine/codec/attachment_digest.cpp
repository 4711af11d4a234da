// MD5 digests of attachments, streamed through the platform's extraction.
#include "codec/attachment_digest.h"

#include "session/attachment_services.h"
#include "session/messages.h"

#include "nnotes/attach.h"
#include "nnotes/cdlinks.h"
#include "nnotes/log.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstring>

namespace {

// Canonical image segment: data size (WORD) at offset 6, its data from 10.
constexpr DWORD kImageSegmentSizeAt = 6;
constexpr DWORD kImageSegmentDataAt = 10;

WORD GetWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD GetDword(const BYTE* p) { return GetWord(p) | (static_cast<DWORD>(GetWord(p + 2)) << 16); }

// Bytes of the record header that starts with this word: a high byte of
// 0xFF gives a WORD length (4 bytes), 0x00 a DWORD length (6 bytes), any
// other high byte is itself the length (2 bytes).
DWORD HeaderSize(WORD first) {
  BYTE high = static_cast<BYTE>(first >> 8);
  if (high == 0xFF) return 4;
  if (high == 0x00) return 6;
  return 2;
}

// Signature (the word for WORD headers, else the low byte) and length of
// the record whose header is at p (HeaderSize bytes present).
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

STATUS Fail(Md5RecordWalk* walk, const char* problem) {
  AddInLogMessageText("Larim: Stored rich-text file not digested: %s", NOERROR, problem);
  walk->Status = nnstatus::kGeneralFailure;
  return walk->Status;
}

// Bytes the next item of the walk takes, at least those available when the
// answer depends on more of them: the segment count, the length table, a
// segment's data-type word, or a record with its padding. 0 when the walk
// has failed.
DWORD NextItemSize(Md5RecordWalk* walk, const BYTE* p, DWORD avail) {
  if (walk->SegmentCount == 0) return 2;
  if (walk->Segments.empty()) return 2u * walk->SegmentCount;
  if (walk->SegmentStarts) return 2;
  if (avail < 2) return 2;
  DWORD header = HeaderSize(GetWord(p));
  if (avail < header) return header;
  WORD signature = 0;
  DWORD length = 0;
  ReadHeader(p, &signature, &length);
  if (length == 0 || signature == 0) return header;  // reported when handled
  if (length < header) {
    Fail(walk, "a record is shorter than its header");
    return 0;
  }
  DWORD stepped = length + (length & 1);
  if (stepped < length || stepped > walk->SegmentLeft) {
    Fail(walk, "a record passes its segment");
    return 0;
  }
  return stepped;
}

void NextSegment(Md5RecordWalk* walk) {
  while (walk->SegmentLeft <= 2) {
    ++walk->SegmentIndex;
    if (walk->SegmentIndex >= walk->SegmentCount) {
      walk->Done = true;
      return;
    }
    walk->SegmentStarts = true;
    walk->SegmentLeft = walk->Segments[walk->SegmentIndex];
    return;
  }
}

// Handles one whole item of NextItemSize bytes.
STATUS HandleItem(Md5RecordWalk* walk, const BYTE* p, DWORD size) {
  if (walk->SegmentCount == 0) {
    WORD count = GetWord(p);
    if (count == 0 || count > kMaxStoredSegments) {
      AddInLogMessageText("Larim: Stored rich-text file not digested: %u segments", NOERROR,
                          static_cast<unsigned>(count));
      walk->Status = nnstatus::kGeneralFailure;
      return walk->Status;
    }
    walk->SegmentCount = count;
    return NOERROR;
  }
  if (walk->Segments.empty()) {
    for (DWORD i = 0; i < size; i += 2) walk->Segments.push_back(GetWord(p + i));
    walk->SegmentIndex = 0;
    walk->SegmentLeft = walk->Segments[0];
    walk->SegmentStarts = true;
    return NOERROR;
  }
  if (walk->SegmentStarts) {
    walk->SegmentStarts = false;
    NextSegment(walk);  // an empty segment
    return NOERROR;
  }
  DWORD remaining = size;
  STATUS status = Md5AddImageSegmentRecord(walk, &p, &remaining);
  if (status != NOERROR) walk->Status = status;
  return status;
}

}  // namespace

STATUS Md5AddImageSegmentRecord(Md5RecordWalk* walk, const BYTE** record, DWORD* remaining) {
  if (walk == nullptr || record == nullptr || *record == nullptr || remaining == nullptr) {
    return nnstatus::kGeneralFailure;
  }
  const BYTE* p = *record;
  if (*remaining < 2 || *remaining < HeaderSize(GetWord(p))) return nnstatus::kGeneralFailure;
  WORD signature = 0;
  DWORD length = 0;
  ReadHeader(p, &signature, &length);
  if (length == 0 || signature == 0) {
    AddInLogMessageText("GSBR - Error: record_length=%ld record_type=%ld", NOERROR,
                        static_cast<long>(length), static_cast<long>(signature));
    return nnstatus::kNotFound;
  }
  DWORD stepped = length + (length & 1);
  if (stepped < length || stepped > *remaining || length < HeaderSize(GetWord(p))) {
    return nnstatus::kGeneralFailure;
  }
  if (signature == SIG_CD_IMAGESEGMENT) {
    if (length < kImageSegmentDataAt) return nnstatus::kGeneralFailure;
    WORD dataSize = GetWord(p + kImageSegmentSizeAt);
    if (dataSize > length - kImageSegmentDataAt) return nnstatus::kGeneralFailure;
    Md5Update(&walk->Digest, p + kImageSegmentDataAt, dataSize);
  }
  *record += stepped;
  *remaining -= stepped;
  walk->SegmentLeft -= std::min(walk->SegmentLeft, stepped);
  NextSegment(walk);
  return NOERROR;
}

STATUS Md5ExtractSink(const BYTE* bytes, DWORD length, void* context) {
  Md5Update(static_cast<Md5Context*>(context), bytes, length);
  return NOERROR;
}

STATUS Md5RecordExtractSink(const BYTE* bytes, DWORD length, void* context) {
  auto* walk = static_cast<Md5RecordWalk*>(context);
  if (walk == nullptr) return nnstatus::kGeneralFailure;
  // First complete an item cut by the end of the last piece.
  while (!walk->Pending.empty() && walk->Status == NOERROR && !walk->Done) {
    DWORD need = NextItemSize(walk, walk->Pending.data(), static_cast<DWORD>(walk->Pending.size()));
    if (need == 0) return walk->Status;
    if (walk->Pending.size() < need) {
      DWORD take = std::min<DWORD>(need - static_cast<DWORD>(walk->Pending.size()), length);
      walk->Pending.insert(walk->Pending.end(), bytes, bytes + take);
      bytes += take;
      length -= take;
      if (walk->Pending.size() < need) return NOERROR;  // more pieces to come
      continue;  // the size may depend on the bytes just added
    }
    std::vector<BYTE> item;
    item.swap(walk->Pending);
    if (HandleItem(walk, item.data(), need) != NOERROR) return walk->Status;
    walk->Pending.assign(item.begin() + need, item.end());
  }
  while (length > 0 && walk->Status == NOERROR && !walk->Done) {
    DWORD need = NextItemSize(walk, bytes, length);
    if (need == 0) return walk->Status;
    if (need > length) {
      walk->Pending.assign(bytes, bytes + length);
      return NOERROR;
    }
    if (HandleItem(walk, bytes, need) != NOERROR) return walk->Status;
    bytes += need;
    length -= need;
  }
  return walk->Status;
}

STATUS AttachmentMd5(NOTEHANDLE note, char* destination, const char* name, void* key) {
  if (destination == nullptr) return nnstatus::kGeneralFailure;
  AttachmentRef ref;
  STATUS status = FindNamedAttachment(note, name, 0, &ref);
  if (status != NOERROR) return status;
  Md5Context context;
  Md5Init(&context);
  status = NSFNoteExtractWithCallback(note, ref.Item, key, 0, Md5ExtractSink, &context);
  if (status != NOERROR) return status;
  return Md5FinalHex(&context, destination);
}

STATUS AttachmentRecordsMd5(NOTEHANDLE note, char* destination, const char* name) {
  if (destination == nullptr) return nnstatus::kGeneralFailure;
  AttachmentRef ref;
  STATUS status = FindNamedAttachment(note, name, 0, &ref);
  if (status != NOERROR) return status;
  Md5RecordWalk walk;
  Md5Init(&walk.Digest);
  status = NSFNoteExtractWithCallback(note, ref.Item, nullptr, 0, Md5RecordExtractSink, &walk);
  if (status != NOERROR) return status;
  if (!walk.Done) return Fail(&walk, "it ends inside a segment or a record");
  return Md5FinalHex(&walk.Digest, destination);
}
