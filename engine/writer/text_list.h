// JoinTextList: the entries of a text-list value joined by a separator, as
// the writers and exporters show a list (a computed text list, a list item
// in a cell or an export column).
#pragma once

#include "nnotes/global.h"

// Joins the entries of list (a text-list value without type word: entry
// count, lengths, texts) into dest, a buffer of size bytes, with separator
// between entries. Entries are taken in order while the text so far, the
// entry and a separator fit; joining stops at the first that does not. The
// result is NUL-terminated and its length returned; 0 when no entry was
// joined or only empty ones. A list whose entry cannot be read gives that
// status masked with 0x3FFF, what was joined until then terminated.
WORD JoinTextList(const void* list, char* dest, const char* separator, WORD size);
