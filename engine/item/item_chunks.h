// The item's hold on its chunks: defining, attaching, detaching and
// destroying the default chunk and the chunks the session lists for an
// item, and the text append that turns a text item into rich text.
//
// The chunk functions live with the chunk object (engine/chunk/); turning
// a text item into rich text waits for the chunk's text append and answers
// 259 until then.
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
// Replaces the item's text item (text of length bytes, already read) by a
// rich-text item holding that text; the text item is deleted only once the
// rich text holds it.
STATUS ConvertTextItemToRichText(NurvoRTItem* item, const char* text, DWORD length);
