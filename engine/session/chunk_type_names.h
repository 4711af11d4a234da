// The names of the chunk element types: the vocabulary of chunk
// definitions, chunk property lookups and the record pass. The index of a
// name is its element type.
#pragma once

#include "nnotes/global.h"

// Element types 0 (Everything) to 42 (NumberList).
constexpr WORD kChunkTypeCount = 43;

// Element types the engine tests by number.
constexpr WORD kChunkEverything = 0;
constexpr WORD kChunkTable = 1;
constexpr WORD kChunkRow = 5;
constexpr WORD kChunkColumn = 6;
constexpr WORD kChunkHorizontalRule = 27;

// The 43 names in element-type order.
extern const char* const ChunkTypeNames[kChunkTypeCount];

// The type's name when below kChunkTypeCount, else defaultText.
const char* ChunkTypeName(WORD type, const char* defaultText);
// The type whose name equals name without regard to ASCII case; 0 when none.
WORD ChunkTypeByName(const char* name);
// The first type, in table order, whose name text starts with (without
// regard to ASCII case); 0 when none.
WORD ChunkTypeByPrefix(const char* text);
