// The character entities of HTML 4.01 (the Latin-1, symbol and special
// sets): one static table of 252 rows and the lookups the lexer, the
// printer and the HTML and MIME writers make in it.
//
// Each row holds the entity's name, its character code and its platform
// form: the character in LMBCS as a NUL-terminated byte string (none for
// nbsp, quot, amp, lt and gt). The lexer decodes names through a hash
// dictionary loaded at every parse entry; the writers scan the table
// directly and need no load.
#pragma once

#include "nnotes/global.h"
#include "nnotes/nls.h"

struct EntityRow {
  const char* Name;  // e.g. "eacute"; compared exactly
  DWORD Code;        // Unicode code point; nbsp is 32 (a plain space), not 160
  const char* Form;  // LMBCS bytes of the character, or null
};

// Rows of the table, from the three entity sets of HTML 4.01.
constexpr int kEntityRowCount = 252;
// Chains of the hash dictionary of entity names.
constexpr int kEntityBucketCount = 797;

// The table, in its fixed order: nbsp, iexcl to yuml, the symbol set, then
// the special set.
const EntityRow* EntityTable();

// Empties the dictionary, then loads name and code of every row (a repeated
// name would replace the code). A row whose node cannot be allocated is
// skipped.
void LoadEntityTable();
// Frees every node of the dictionary and empties it.
void ReleaseEntityTable();
// Loads the dictionary unless it is loaded: the parse entries share one
// dictionary per process and never free it, so concurrent parses can read
// it without locks.
void EnsureEntityTable();

// The character code of a reference given with its leading "&": "&#x"
// (lower-case x) and hexadecimal digits, "&#" and decimal digits, else a
// name looked up in the loaded dictionary. The reference ends at the end of
// the text or at ";". 0 when the digits do not parse, the value passes
// 0x10FFFF, the name is unknown or the dictionary is not loaded.
DWORD EntityCodeForName(const char* text);

// The name of the first row in table order with that code, or null. Code 32
// gives "nbsp", code 160 none.
const char* EntityNameForCode(DWORD code);

// The entity name of one character given in the platform character set
// (length bytes at text), or null. A row matches when its form has the same
// bytes (forms of the text's byte length), or else spells the same
// character (the forms of other lengths, compared by the character they
// decode to); a single byte b also matches a two-byte form 0x01 b.
const char* EntityNameForText(NLS_PINFO info, const BYTE* text, WORD length);
// The same, giving the whole row.
const EntityRow* EntityRowForText(NLS_PINFO info, const BYTE* text, WORD length);

// Value of SingleCodePoint for a text that is not one character.
constexpr DWORD kNoCodePoint = 0xFFFFFFFF;
// The Unicode code point of an LMBCS text that holds exactly one character;
// kNoCodePoint otherwise.
DWORD SingleCodePoint(const BYTE* text, WORD length);
