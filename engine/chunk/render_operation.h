// The rendering operation (op 2419) of the record pass: before the walk it
// marks a rendering of several ranges as partial; the append step hands
// each matched range to the record-list renderer; after the walk a partial
// rendering is finished in one document.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;
struct chunkdef_info;
struct ItemRecords;

// Before the walk: the conversion context of the chunk (when it has one)
// renders in parts when the pass has extra clauses; the style map's walk
// makes room for what it keeps of records (the list the pass walks).
void PrepareRenderPass(ChunkPassContext* context, const chunkdef_info* extra, const ItemRecords* records);

// The append step of op 2419 at the end of a matched range: the style map,
// then PrXMLStr over the range (phase 1 when partial, else 0). The
// renderer's status; a failure stops the walk, so later ranges are not
// rendered.
STATUS RenderMatchedRange(ChunkPassContext* context);

// After the walk: a partial rendering gets its style map and is finished
// (phase 2). Returns the first failure of the walk and the finish, else 0.
STATUS FinishRenderPass(ChunkPassContext* context, STATUS status);
