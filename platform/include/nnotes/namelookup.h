// Directory lookups: names looked up in views of the directory (names.nsf
// of the data directory), with chosen items of each document found.
//
// Stand-in rules. A name space is a view of the directory ("$Users",
// "($ServersLookup)", ...); a name matches a document when it equals a key
// of the view's first sorted column, compared without regard to case but
// with regard to accents. Per name, in the order given, the result holds
// every matching document once, in view order, with the items asked for
// as stored (data type and value; an item the document lacks is absent,
// never invented). A lookup answers one level: group members are returned
// as stored and never expanded here.
//
// The result is one memory block (free it with OSMemFree) read only
// through the calls below, which check every length against the block; its
// layout is the stand-in's own:
//   header  4 bytes "NLK1", DWORD block length, WORD name count, WORD 0
//   name    DWORD record length, WORD match count, WORD 0, then matches
//   match   DWORD record length, WORD item count, WORD 0, NOTEID, then items
//   item    WORD data type (0: absent), WORD 0, DWORD value length, value
//           bytes (after the type word) padded to 4
#pragma once

#include "nnotes/global.h"

// Flags of NAMELookup (accepted; the stand-in has nothing they change).
constexpr WORD NAME_LOOKUP_ALL = 0x0001;
constexpr WORD NAME_LOOKUP_NOSEARCHING = 0x0002;
constexpr WORD NAME_LOOKUP_EXHAUSTIVE = 0x0020;

extern "C" {
// Looks up numNames names (packed: each zero-terminated, one after the
// other) in numNameSpaces views (packed likewise) for numItems items
// (packed likewise) in the directory of server ("" or null: this one).
// Another server: 2080; no names.nsf: 266; a name space that is no view of
// the directory: 546 (each with a log line). A name nobody has gives no
// match and status 0.
NN_EXPORT STATUS NAMELookup(const char* server, WORD flags, WORD numNameSpaces, const char* nameSpaces,
                            WORD numNames, const char* names, WORD numItems, const char* items,
                            DHANDLE* rethBuffer);

// The next name's record (name null: the first), with its match count in
// *retNumMatches (may be null); null after the last.
NN_EXPORT void* NAMELocateNextName(void* lookup, void* name, WORD* retNumMatches);
// The next match of a name (match null: the first); null after the last.
NN_EXPORT void* NAMELocateNextMatch(void* lookup, void* name, void* match);
// The value of the match's item at itemNumber (0-based, in the order the
// items were asked for), after its type word; null (type 0, size 0) when
// the document lacks the item.
NN_EXPORT void* NAMELocateItem(void* match, WORD itemNumber, WORD* retDataType, WORD* retSize);
// Text of the item's entry valueNumber (a text item has entry 0 only),
// zero-terminated into buffer, cut on a character boundary to fit
// bufferLength - 1 bytes. 546 when the item is absent, not a text or has no
// such entry (buffer then empty).
NN_EXPORT STATUS NAMEGetTextItem(void* match, WORD itemNumber, WORD valueNumber, char* buffer,
                                 WORD bufferLength);
}
