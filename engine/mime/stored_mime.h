// An item stored as native MIME (items of data type 25, one per part)
// written back out as MIME text: to a stream with LF line ends, or to the
// session's "ActOnText" cache with CR LF line ends, where a body kept in an
// attachment becomes a reference the cache expands when it is written out;
// or written as the objects of a JSON tree.
//
// A part item's value: the type word, the part record in its stored form
// (nnotes/fileobject.h, MIME_PART), then the boundary, header and body
// bytes with no terminators between them. A body kept in an attachment
// (flag MIME_PART_BODY_IN_DBOBJECT) names it; the attachment holds the
// body decoded, and the part's Content-Transfer-Encoding says how it is
// encoded on the way out.
#pragma once

#include "nnotes/global.h"

#include <cstdio>
#include <string>
#include <string_view>

class LSXLsiSession;
struct MimeOutput;

// Every instance of the named item, in the note's order, into the cache
// "ActOnText". An absent item writes nothing. 0, or the first failure of
// a part (1028: a body attachment the note lacks).
STATUS WriteMimePartsToCache(LSXLsiSession* session, NOTEHANDLE note, const char* itemName);
// The same into the stream.
STATUS WriteMimePartsToFile(LSXLsiSession* session, NOTEHANDLE note, const char* itemName, FILE* stream);

// Every instance of the named item as the content array of the writer's
// JSON tree (mime/json_tree.h), into out: a multipart prolog becomes a
// multipart object naming the boundary of the part it sits in; a body part
// an object with its content type, Content-ID (contentId), filename
// parameter (filename), transfer encoding and content. Content stays in
// its stored encoding, but binary content is given as base64, base64 content
// loses its line ends and a part without an encoding is called 8bit; a body
// kept in an attachment gives the attachment's bytes (encoded again as its
// label says), one kept inline its bytes less the line end that the
// delimiter stored first in the next part takes. Epilogs write nothing.
// 0, or the first failure of a part (1028: a body attachment the note
// lacks, its content then empty).
STATUS WriteMimePartsAsJson(LSXLsiSession* session, NOTEHANDLE note, const char* itemName, MimeOutput* out);

// Writes one part. value points at the item's type word, length counts it.
// counter (may be null) is shared by the parts of one item: a first part
// that is a bare body without boundary is wrapped in a multipart/alternative
// part of its own, closed after it; the part's header lines other than its
// Content- fields are the message's and go before the wrapper. A part too
// short for its record or with lengths past its value is passed over with a
// log line (0). A body kept in an attachment the note lacks is written
// empty: 1028 and a log line.
STATUS WriteMimePart(LSXLsiSession* session, NOTEHANDLE note, const BYTE* value, DWORD length, int* counter,
                     FILE* stream);

// How a stored part's body travels: the first word of its
// Content-Transfer-Encoding field (found as the router finds it: by its
// name at the start of a header line, blanks allowed before the colon, so
// that X-Original-Content-Transfer-Encoding or a word inside another field
// never counts). kAsIs for 7bit, 8bit, none or a word
// not known.
enum class StoredTransfer { kAsIs, kBase64, kQuotedPrintable, kBinary };
StoredTransfer StoredPartTransfer(std::string_view headers);

// The bytes an attachment keeps for a body of text encoded as the headers
// say: base64 and quoted-printable decoded, anything else as it stands.
std::string StoredBodyBytes(std::string_view text, std::string_view headers);
