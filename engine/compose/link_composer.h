// The link composer: the records of a link to a database, view or document
// written through the record writer while a chunk pass runs.
//
// A link without link text (kind 1) is the document-link part alone:
//   BEGIN naming 0xFF92, CDLINKEXPORT2 0xFF92, END naming 0xFF92
// CDLINKEXPORT2, host form (word header):
//   4  NOTELINK  replica ID (2 DWORDs), view UNID (4 DWORDs), note UNID (4 DWORDs)
//   44 comment, server hint and (document links only) anchor, each NUL-terminated
// Length 46 + comment + hint, plus anchor + 1 with an anchor.
//
// A link with visible text (kind 3) and a URL link (kind 4) need the
// hotspot, resource and link-font records, which this composer does not
// write yet: they answer 259 with a log line, before any record.
#pragma once

#include "nnotes/global.h"

struct RecordWriterState;

constexpr WORD kLinkKindIconOnly = 1;
constexpr WORD kLinkKindWithText = 3;
constexpr WORD kLinkKindUrl = 4;

// What a link names. Texts may be null (empty); a length of 0 is measured
// to the text's NUL, and the measured length is written back.
struct LinkFields {
  WORD Kind = kLinkKindIconOnly;  // may become kLinkKindUrl
  const char* Target = nullptr;   // 16 hex digits of a replica ID, or a URL
  const char* ViewUnid = nullptr; // 32 hex digits
  const char* NoteUnid = nullptr; // 32 hex digits, used only after a view
  const char* Comment = nullptr;  // "Click here to view..." when empty
  const char* Hint = nullptr;     // server hint; "*NONE*..." counts as none
  const char* Anchor = nullptr;   // document links only
  DWORD CommentLength = 0;
  DWORD HintLength = 0;
  DWORD AnchorLength = 0;
};

// Writes the link link describes: 1028 for an empty target, 257 (logged)
// for a target that is not 16 hexadecimal digits, 259 (logged) for a link
// with text or a URL; each before any record is written. Otherwise the
// status of the document-link record (the BEGIN and END writes are not
// counted). A link text pointer (even an empty text) with a target that
// holds ':', '/' or '.' makes the link a URL link.
STATUS ComposeLinkHotspot(const char* linkText, DWORD linkTextLength, LinkFields* link, RecordWriterState* writer);
