// The host's ActOnText event is raised on a chunk, which sits above the
// output pipeline that delivers the text. The chunk stores the routine that
// raises the event when one is made; the pipeline calls it with the
// rendering's chunk.
#pragma once

#include "nnotes/global.h"

class NurvoRTChunk;

using ChunkTextEventRoutine = void (*)(NurvoRTChunk* chunk, const char* text, DWORD length);

// Stores the routine for the whole process (the same routine each time).
void StoreChunkTextEvent(ChunkTextEventRoutine routine);
// The stored routine, or null when no chunk was ever made.
ChunkTextEventRoutine StoredChunkTextEvent();
