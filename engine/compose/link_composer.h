// The link and hotspot composers: the records of links and hotspots written
// through the record writer while a chunk pass or an HTML import runs.
//
// A link without link text (kind 1) is the document-link part alone:
//   BEGIN naming 0xFF92, CDLINKEXPORT2 0xFF92, END naming 0xFF92
// CDLINKEXPORT2, host form (word header):
//   4  NOTELINK  replica ID (2 DWORDs), view UNID (4 DWORDs), note UNID (4 DWORDs)
//   44 comment, server hint and (document links only) anchor, each NUL-terminated
// Length 46 + comment + hint, plus anchor + 1 with an anchor.
//
// A link with visible text (kind 3) puts a hotspot around it:
//   BEGIN 0xFFAD, span 0xFF7E {32, 8, 0}, resource 0xFFF6 (flags 2, type 2,
//   class 1: hint, comment, note link, anchor), V4 hotspot begin 0xFFAD
//   (type 11, flags 8, the comment), the document-link part, the text in
//   HyperlinkFont, V4 hotspot end 174, END naming 174.
// A URL link (kind 4):
//   BEGIN 0xFFAD, span, resource (flags 0, type 1, class 0: the URL), V4
//   hotspot begin (type 11, flags 0x1008, the URL), the text in URLFont
//   (bracketed with its colour), an HTML identity record when the options
//   hold "HTML", V4 hotspot end 174, END naming 174.
// Odd records are written with their odd length; the writer pads them.
#pragma once

#include "nnotes/global.h"

struct ComposeInputs;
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

// The V4 hotspot end under endSignature (every caller passes 174) and an
// END naming it: the END's status.
STATUS AppendHotspotEnd(WORD endSignature, RecordWriterState* writer);

// A popup around visible: BEGIN 0xFFAD, hotspot begin 0xFFA9 (type 22 for
// Hotspot=Mouseover, else 1; flags 4, plus 0x100008 for Style=Highlight or
// 8 for Style=None; the popup text), the visible text in PopUpFont, V4
// hotspot end, END. A failing hotspot or text write is returned at once;
// else the END's status.
STATUS ComposePopupHotspot(const char* visible, const char* popup, const char* options,
                           const ComposeInputs& in, RecordWriterState* writer);

// Opens a URL hotspot and, unless openOnly, writes the link text (the
// import's link-text run, else the text in the link font); then the HTML
// identity record when the options hold "HTML". Lengths of 0 are measured.
// The last status; a failing link text at once.
STATUS ComposeUrlHotspot(const char* text, DWORD textLength, const char* url, DWORD urlLength,
                         const ComposeInputs& in, RecordWriterState* writer, bool openOnly);
// ComposeUrlHotspot, then on success the V4 hotspot end and END.
STATUS ComposeUrlHotspotClosed(const char* text, DWORD textLength, const char* url, DWORD urlLength,
                               const ComposeInputs& in, RecordWriterState* writer);

// The link in.Link describes, left open for the caller to close with
// AppendHotspotEnd (174): the hotspot part for kind 3 or openOnly, the
// document-link part, the link text for kind 3 unless openOnly. 0 once
// written. Refused before any record: 1028 for an empty target or no
// link, 257 (logged) for a doclink target that is not 16 hexadecimal
// digits. A link text pointer (even an empty text) with a target that
// holds ':', '/' or '.' makes the link a URL link.
STATUS ComposeLinkHotspotBegin(const char* text, DWORD textLength, const ComposeInputs& in,
                               RecordWriterState* writer, bool openOnly);
// The whole link, closed for kinds 3 and 4: refused as above; else the
// status of the last record written (the document link for kind 1).
STATUS ComposeLinkHotspot(const char* text, DWORD textLength, const ComposeInputs& in, RecordWriterState* writer);

// A replica ID (size 8: 16 hexadecimal digits) or a UNID (size 16: 32
// digits) of at most length characters, into out as a NOTELINK stores it
// (the form the link getters print back); false, out untouched, for any
// other text.
bool ParseLinkIdentifier(const char* text, DWORD length, BYTE* out, DWORD size);

// A link to a note of the link-matching database (in.MatchDb, its replica
// and view): with options BEGIN, span, resource; always V4 hotspot begin
// (the keyword), the document link (display text: matched, else keyword;
// Anchor=), the keyword in the pass's font change, with options an HTML
// identity record from ID=, Class=, Style=, Title=, Other=, Name=; V4
// hotspot end, with options END. The note-information status when the note
// cannot be read (nothing written); else 0.
STATUS ComposeNoteLinkHotspot(const char* keyword, const char* matched, NOTEID noteId, const char* options,
                              const ComposeInputs& in, RecordWriterState* writer);
