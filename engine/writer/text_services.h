// Text services shared by the writer, the MIME writer and the exporters of
// collections: document text as HTML text with character references, a
// text translated into another character set, a list of document
// identifiers as text, and a formula's value on a note as text. They work
// on buffers the caller gives and keep no state. (JoinTextList, the fifth,
// is in text_list.h.)
#pragma once

#include "nnotes/formula.h"
#include "nnotes/global.h"

#include <cstddef>

class LSXLsiSession;

// A value that does not fit the caller's buffer.
constexpr STATUS kTextDoesNotFit = 1033;

// Appends the HTML form of length bytes of LMBCS text to the NUL-terminated
// text in dest, a buffer of size bytes. The markup characters become
// entities, other characters outside ASCII numeric references (the trade
// mark and the euro sign named when they have no number), a TAB a blank;
// CR and LF are dropped when dropLineEnds is set and written as references
// otherwise; with blanksAsReferences every blank becomes "&#160;". Other
// control characters are written by their entity name, or dropped. 0, or
// 263 when the text did not fit (what fitted stays, cut between
// characters) or dest holds no terminated text; missing arguments write
// nothing and give 0. Each failure is logged.
STATUS TextToHtmlEntities(LSXLsiSession* session, const char* text, WORD length, char* dest, DWORD size,
                          BOOL dropLineEnds, BOOL blanksAsReferences);

// Translates length bytes of LMBCS text into the platform character set
// csid, in dest. *size holds the room on entry (the text gets at most
// *size - 1 bytes and a terminator; the rest of the room is zeroed) and the
// length on return. The length, less a trailing NUL the translation wrote.
// Without a size, or with a set that does not load, nothing is written, 0
// is returned and a line logged.
WORD TranslateCharset(LSXLsiSession* session, WORD csid, const char* text, WORD length, char* dest,
                      WORD* size);

// TRUE when the platform loads the character set csid, so TranslateCharset
// gives text in it. A caller that translates many texts asks once, and
// writes them in a form of its own otherwise.
BOOL CharsetLoads(WORD csid);

// Writes the identifiers of list (a 16-bit count, then 16-byte UNIDs;
// listBytes bytes in all) into dest, a buffer of size bytes, each as its
// 32-digit text, joined by separator ("," when null). Only whole
// identifiers are written; a count that passes the list's bytes is cut to
// them with a log line. The length written.
DWORD FormatUnidList(const void* list, DWORD listBytes, char* dest, DWORD size, const char* separator);

// The value of a formula on note as text in dest, a buffer of size bytes:
// at its start, or after the text already there when append is set. The
// formula is started (a computation the caller started), or else compiled
// from formulaLength bytes of formula text. The value's type is stored in
// *type when asked. Values become text as computed texts of rich text do.
// 0; 1028 for a missing note, destination, size or formula; the compiler's
// status; kTextDoesNotFit when the text would not fit (dest unchanged).
// A formula that fails on the note leaves an empty text at the insertion
// point, is logged, and gives 0.
STATUS ItemOrFormulaAsText(NOTEHANDLE note, const char* formula, WORD formulaLength, HCOMPUTE started,
                           WORD* type, char* dest, WORD size, BOOL append);

// The text of a formula value (type word, then length bytes of value) in
// out, a buffer of capacity bytes, cut to it and terminated: a text as it
// stands, a text list joined by ";", a number or the first of a number
// range with "%g", a time as the platform's time text, a time range as its
// times then its time pairs joined by ";", any other type empty. The
// length of the text.
std::size_t FormulaValueText(WORD type, const BYTE* data, std::size_t length, char* out, std::size_t capacity);
