// The item's hold on its chunks: defining, attaching, detaching and
// destroying the default chunk and the chunks the session lists for an
// item, and the text append that turns a text item into rich text.
//
// The chunk functions live with the chunk object (engine/chunk/), the text
// append that turns a text item into rich text among them.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;
class NurvoRTChunk;
class NurvoRTItem;

// A new chunk of item on "Everything" (as DefineChunk), or null.
NurvoRTChunk* DefineDefaultChunk(NurvoRTItem* item);
// Points chunk at item with a fresh "Everything"; when that does not parse
// the chunk's item link is cleared.
void AttachChunkToItem(NurvoRTChunk* chunk, NurvoRTItem* item);
// Clears the chunk's item link and frees its clauses, definition, zoom copy
// and event strings; the chunk object stays.
void DetachChunk(NurvoRTChunk* chunk);
void DestroyChunk(NurvoRTChunk* chunk);
// Destroys every chunk in the session's chunk list that belongs to item.
void DestroyChunksOfItem(LSXLsiSession* session, NurvoRTItem* item);
// Replaces the item's text item (text of length bytes, already read; may
// be the session's result buffer) by a rich-text item holding that text in
// the item's default font. When the text cannot be appended the text item
// is put back as it was and the append's status returned; the item is left
// unbound either way (the caller binds it).
STATUS ConvertTextItemToRichText(NurvoRTItem* item, const char* text, DWORD length);
// Test seam: the next ConvertTextItemToRichText fails its append (257).
void FailNextTextItemAppendForTests();
