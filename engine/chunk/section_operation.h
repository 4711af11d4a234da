// Op 2404: the chunk's target wrapped in a collapsible section. The insert
// step opens the section before the range, with the first text as its
// title and the bar the session's current options describe; the append
// step closes it after the range and starts a paragraph behind it.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpSectionAround = 2404;

bool IsSectionOperation(WORD op);

STATUS InsertSectionBefore(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS AppendSectionAfter(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
