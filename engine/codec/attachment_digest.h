// MD5 digests of attachments: of a file's bytes as stored, and of the image
// data inside a stored rich-text file (records/stored_records.h). Both
// stream the attachment through the platform's extraction; only a record
// cut between two delivered pieces is copied. An image segment (124) holds
// at offset 6 its data size (WORD), at 8 the segment size, and its data
// from offset 10.
#pragma once

#include "codec/md5.h"
#include "records/stored_records.h"

#include "nnotes/global.h"

// The state of a digest of a stored rich-text file as its bytes arrive.
struct Md5RecordWalk : StoredRecordStream {
  Md5RecordWalk();
  Md5Context Digest;
};

// Digests the data of the record at *record if it is an image segment, then
// steps *record past it (its length rounded up to even) and takes those
// bytes from *remaining and from the walk's segment remainder. 0; 257 when
// the pointer or the length is missing or the record does not fit in
// *remaining; 546 (and at a debug level above 2 the log line "GSBR - Error:
// record_length=... record_type=...") for a record of length or signature 0.
STATUS Md5AddImageSegmentRecord(Md5RecordWalk* walk, const BYTE** record, DWORD* remaining);

// Extraction callbacks: context is an Md5Context (the raw bytes) or an
// Md5RecordWalk (image data of a stored rich-text file). 0 to go on, or the
// status that stops the extraction.
STATUS Md5ExtractSink(const BYTE* bytes, DWORD length, void* context);
STATUS Md5RecordExtractSink(const BYTE* bytes, DWORD length, void* context);

// The digest of the named attachment's bytes (name matched as attachments
// are, key passed to the extraction) into destination (kMd5HexSize bytes).
// 1028 when no attachment has that name; else the extraction's status. The
// destination is written only on success.
STATUS AttachmentMd5(NOTEHANDLE note, char* destination, const char* name, void* key);

// The digest of the image data in the named attachment, a stored rich-text
// file. 1028 when no attachment has that name; 257 (logged) for a segment
// count of 0 or above 1000, or a record that passes its segment or the
// file; 546 for a record of length or signature 0.
STATUS AttachmentRecordsMd5(NOTEHANDLE note, char* destination, const char* name);
