// An item stored as native MIME (items of data type 25, one per part)
// written back out as MIME text: to a stream with LF line ends, or to the
// session's "ActOnText" cache with CR LF line ends, where a body kept in an
// attachment becomes a reference the cache expands when it is written out;
// or written as the objects of a JSON tree.
//
// A part item's value: the type word, the part record in its stored form
// (nnotes/fileobject.h, MIME_PART), then the boundary, header and body
// bytes with no terminators between them.
#pragma once

#include "nnotes/global.h"

#include <cstdio>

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
// kept in an attachment gives the attachment's bytes. Epilogs write nothing.
// 0, or the first failure of a part (1028: a body attachment the note
// lacks, its content then empty).
STATUS WriteMimePartsAsJson(LSXLsiSession* session, NOTEHANDLE note, const char* itemName, MimeOutput* out);

// Writes one part. value points at the item's type word, length counts it.
// counter (may be null) is shared by the parts of one item: a first part
// that is a bare body without boundary is wrapped in a multipart/alternative
// part of its own, closed after it. A part too short for its record or with
// lengths past its value is passed over with a log line (0). A body kept in
// an attachment the note lacks is written empty: 1028 and a log line.
STATUS WriteMimePart(LSXLsiSession* session, NOTEHANDLE note, const BYTE* value, DWORD length, int* counter,
                     FILE* stream);
