// Chunk definitions: the text that selects part of a rich-text item, parsed
// into a list of clauses (chunkdef_info) and printed back.
//
// A definition is clauses separated by ';'. Each clause is an optional scope
// word (Contains, Inside, Outside, Before, After, Starts With, Ends With), an
// element type (one of the 43 of chunk_type_names.h), an optional match kind
// with a quoted text, and index ranges ("1-3,5") or '*' for every
// occurrence. "Everything" alone selects the whole item.
#pragma once

#include "nnotes/global.h"

#include <cstddef>

class LSXLsiSession;

// Most index ranges one clause holds.
constexpr DWORD kMaxChunkRanges = 100;
// Longest definition text: the session's 4096-byte scratch buffer less its
// terminating zero.
constexpr std::size_t kMaxChunkDefinitionLength = 4095;

// Clause positions (the scope word).
enum : SWORD {
  kPositionEverything = 1,
  kPositionContains = 2,  // also a clause without scope word
  kPositionInside = 3,
  kPositionOutside = 4,
  kPositionBefore = 5,
  kPositionAfter = 6,
  kPositionStart = 7,
  kPositionEnd = 8,
};

// Match kinds of a clause's text.
enum : SWORD {
  kMatchNone = 0,
  kMatchQuoted = 1,  // the quoted text alone
  kMatchStarts = 2,
  kMatchEnds = 3,
  kMatchSubstring = 4,
  kMatchId = 6,
  kMatchName = 7,
  kMatchFont = 8,
  kMatchNotFont = 9,
};

// One clause of a parsed definition, zero-filled when created.
struct chunkdef_info {
  SWORD Position;    // kPosition*, 1..8
  WORD ElementType;  // 0..42
  // Number of index ranges, 0..kMaxChunkRanges; 0 selects every occurrence.
  DWORD RangeCount;
  // Range i selects the occurrence From[i] (1-based) when To[i] is not above
  // From[i], else the occurrences From[i]..To[i].
  DWORD From[kMaxChunkRanges];
  DWORD To[kMaxChunkRanges];
  char* Text;    // match text, owned (new[]), NUL-terminated; or null
  LONG Quoted;   // 1 when Text was written between quote characters
  SWORD Kind;    // kMatch*; non-zero only with a Text
  // Kinds 8 and 9: the font filter the record pass parses from Text.
  DWORD FontId;          // FONTID: face, attributes, colour index, point size
  WORD FontColorFlags;   // colour-value flags; 0x0001 when FontColor is valid
  DWORD FontColor;       // 0x00BBGGRR
  chunkdef_info* Next;   // next clause of the list, or null
  // Matcher state, reset by every pass.
  DWORD Occurrences;
  DWORD Done;
  DWORD InsideFlag;
  DWORD OccurrenceOpen;   // OUTSIDE: the occurrence that ended the range lasts
  DWORD PendingRecord;
  DWORD Snapshot[5];      // nesting values when the occurrence opened
  DWORD RememberedFontId; // FONTID of the run that opened a StylizedText occurrence
  chunkdef_info* PassNext;  // clause chain of one pass
  chunkdef_info* PassPrev;
};

// Parses text into a new clause list; the caller owns it (FreeChunkDefinition).
// before is the clause the new list will follow (or null); it only serves
// the rule that Row follows a Table or Column clause and Column a Table or
// Row clause, and is not linked. singleTarget (may be null) becomes 1 when
// every clause is a Contains clause with one single index, else 0.
// Returns null when the text holds no clause or does not parse; status (may
// be null) then says why: 1028 a word or clause it does not know, 20017 a
// text longer than kMaxChunkDefinitionLength or a clause of more than
// kMaxChunkRanges ranges (logged). unused is not read.
chunkdef_info* ParseChunkDefinition(LSXLsiSession* session, void* unused,
                                    const chunkdef_info* before, const char* text,
                                    DWORD* singleTarget, STATUS* status = nullptr);

// Frees every clause of the list and its match text.
void FreeChunkDefinition(chunkdef_info* first);

// The last clause of a list, or null.
chunkdef_info* LastChunkClause(chunkdef_info* first);

// Prints the list as definition text into buffer (capacity bytes with the
// terminating zero); a null list prints "Everything". A printout that would
// not fit leaves buffer empty and gives 20017; 0 otherwise.
STATUS PrintChunkDefinition(const chunkdef_info* first, char* buffer, std::size_t capacity);
