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

// Low byte first, put together from single bytes so that p needs no alignment: the bytes 34 12
// (hex) give 0x1234.
WORD GetWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// The stream's record handler: the data of an image segment goes to the
// digest; other records are only stepped over.
STATUS DigestImageSegment(StoredRecordStream* stream, const BYTE* p, WORD signature, DWORD length) {
  if (signature != SIG_CD_IMAGESEGMENT) return NOERROR;
  // Must come before the subtraction below: it is unsigned, and a length under 10 would wrap to a
  // huge limit.
  if (length < kImageSegmentDataAt) return nnstatus::kGeneralFailure;
  WORD dataSize = GetWord(p + kImageSegmentSizeAt);
  // A record of 30 bytes holds at most 20 data bytes: a stated size of 21 fails the digest, while
  // one of 19 leaves the last byte out of it.
  if (dataSize > length - kImageSegmentDataAt) return nnstatus::kGeneralFailure;
  Md5Update(&static_cast<Md5RecordWalk*>(stream)->Digest, p + kImageSegmentDataAt, dataSize);
  return NOERROR;
}

}  // namespace

// Digest is not started here: AttachmentRecordsMd5 calls Md5Init on it before the first bytes
// arrive.
Md5RecordWalk::Md5RecordWalk() {
  Handler = DigestImageSegment;
  Purpose = "digested";
}

STATUS Md5AddImageSegmentRecord(Md5RecordWalk* walk, const BYTE** record, DWORD* remaining) {
  return TakeStoredRecord(walk, record, remaining);
}

STATUS Md5ExtractSink(const BYTE* bytes, DWORD length, void* context) {
  Md5Update(static_cast<Md5Context*>(context), bytes, length);
  return NOERROR;
}

STATUS Md5RecordExtractSink(const BYTE* bytes, DWORD length, void* context) {
  auto* walk = static_cast<Md5RecordWalk*>(context);
  if (walk == nullptr) return nnstatus::kGeneralFailure;
  return FeedStoredRecords(walk, bytes, length);
}

// Digests the extracted bytes as they come. The destination needs room for at least the 32 hex
// digits of an MD5, and is handed on only after the whole extraction succeeded.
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

// Only image segment data counts, not record headers or other records: the same image bytes cut
// into segments of other sizes give the same digest.
STATUS AttachmentRecordsMd5(NOTEHANDLE note, char* destination, const char* name) {
  if (destination == nullptr) return nnstatus::kGeneralFailure;
  AttachmentRef ref;
  STATUS status = FindNamedAttachment(note, name, 0, &ref);
  if (status != NOERROR) return status;
  Md5RecordWalk walk;
  Md5Init(&walk.Digest);
  status = NSFNoteExtractWithCallback(note, ref.Item, nullptr, 0, Md5RecordExtractSink, &walk);
  if (status != NOERROR) return status;
  // Runs once extraction has delivered everything; a failure here returns before a digest is made.
  status = FinishStoredRecords(&walk);
  if (status != NOERROR) return status;
  return Md5FinalHex(&walk.Digest, destination);
}
