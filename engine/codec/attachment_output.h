// Attachments through the base64 encoder and the session's named output
// caches: an attachment streamed out as base64 into a file, a buffer or a
// cache; a cache made into an attachment of a note; a cache written to a
// file. Attachments are found by name as session/attachment_services.h
// says.
//
// A cache segment carries a kind (its value word): 0 text, used as it
// stands; 1 a reference to an attachment of the source note, inserted as
// its bytes; 2 the same, inserted as base64 text. A reference segment holds
// the stored name and its terminator.
#pragma once

#include "nnotes/global.h"

#include <cstdio>

class LSXLsiSession;

// Kinds of cache segments.
constexpr WORD kCachedText = 0;
constexpr WORD kCachedAttachment = 1;
constexpr WORD kCachedAttachmentBase64 = 2;

// Streams the named attachment through the encoder in 76-character lines
// ended by LF (lfFlag set) or CR LF, into the file when one is given, else
// into out (capacity bytes, kept terminated). retBytes (may be null) gets
// the bytes produced, line ends included. 1028 when the attachment is
// absent (or neither sink is given); 268 (logged) when the text does not fit
// out; else the extraction's status.
STATUS Base64EncodeAttachment(NOTEHANDLE note, char* out, DWORD capacity, const char* name,
                              void* key, std::FILE* file, int lfFlag, DWORD* retBytes);

// The same for an attachment the caller found (session/attachment_services.h),
// into the file.
struct AttachmentRef;
STATUS Base64EncodeAttachment(NOTEHANDLE note, const AttachmentRef& ref, void* key, std::FILE* file, int lfFlag);

// The same into the session's named cache (name cut to 15 characters; null
// means "n/a"), each line appended as it completes. retBytes (may be null)
// gets the bytes appended. 1028 when the attachment is absent; 263 (logged)
// when the cache takes fewer bytes.
STATUS Base64AttachmentToCache(LSXLsiSession* session, NOTEHANDLE note, const char* cacheName,
                               const char* name, void* key, int lfFlag, DWORD* retBytes);

// Makes one $FILE attachment of target (its object in db) from every
// segment of the named cache in order: text as it stands, references of
// kind 1 as the attachment's bytes and of kind 2 as its base64 text in
// CR LF lines. Its size is exactly what is written. A reference that source
// does not hold is left out with a log line and gives 1028, the attachment
// still made. 546 when the cache is empty; 265 when fileName leaves no
// name; else the first failing status with the high flag bits cleared.
STATUS AttachCachedOutput(LSXLsiSession* session, DBHANDLE db, NOTEHANDLE target,
                          NOTEHANDLE source, const char* fileName, const char* cacheName);

// Writes every segment of the named cache to the stream in order: text
// without its CRs, kind 1 references as text (CR LF to LF), kind 2 as base64
// in LF lines. The cache is left as it was. Returns the last status with
// the high flag bits cleared; 257 when the stream takes fewer bytes; 1028
// when a referenced attachment is absent (logged; the rest is written).
STATUS WriteCachedOutputToFile(LSXLsiSession* session, NOTEHANDLE source, std::FILE* stream,
                               const char* cacheName);
