// The removal operations of the record step: Remove (2366), RemoveHotspots
// (2389), RemoveLinks (2390), RemoveSections (2391) and RemoveFields (2430),
// and the paragraph repair Remove's append step makes after a removed range.
//
// Each keeps a record (written again through the record writer) or drops
// it. An operation that drops the opening record of a construct sets the
// drop mark (node flag 0x0001) on the records ahead that must go with it;
// every removal operation drops a marked record when it reaches it.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpRemove = 2366;
constexpr WORD kOpRemoveHotspots = 2389;
constexpr WORD kOpRemoveLinks = 2390;
constexpr WORD kOpRemoveSections = 2391;
constexpr WORD kOpRemoveFields = 2430;

bool IsRemovalOperation(WORD op);

// The record step of a removal operation for the record at the cursor.
STATUS ApplyRemovalOperation(const BYTE* data, WORD signature, DWORD length,
                             ChunkPassContext* context);

// Remove's append step: the record after the removed range decides which
// paragraph records close the gap.
STATUS RepairAfterRemove(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
