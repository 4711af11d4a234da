// Operations that insert rich text from elsewhere at a chunk's target (see
// source_insertion.h for the sources): another chunk (2356), another item
// (2357), a subform, form or page body (2358, 2808, 2809) and an image
// resource (2424), before the target when the chunk's position flag is 0,
// after it otherwise. And the priming walk (37), which records the target
// item's highest paragraph id in PabIdBase for the insertions to number
// above.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;
struct ItemRecords;

constexpr WORD kOpPriming = 37;
// PabIdBase of an item without paragraph definitions.
constexpr WORD kPrimedIdsWithoutDefinitions = 50;

bool IsInsertionOperation(WORD op);

// The priming walk: walks no records. Sets PabIdBase from records; the
// chunk's status word says nothing was rewritten. 0.
STATUS PrimeParagraphIds(ChunkPassContext* context, const ItemRecords* records);

STATUS InsertSourceBefore(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS AppendSourceAfter(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
