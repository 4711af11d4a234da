// The host's ActOnText event is raised on a chunk, which sits above the
// output pipeline that delivers the text. The chunk stores the routine that
// raises the event when one is made; the pipeline calls it with the
// rendering's chunk.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;
class NurvoRTChunk;

// Raises the event on chunk when it is one of session's live chunks and
// returns true; returns false, raising nothing, for any other pointer (a
// chunk already destroyed, or one of another session). A context may name
// its chunk longer than the chunk lives: the host's handler may destroy it.
using ChunkTextEventRoutine = bool (*)(LSXLsiSession* session, NurvoRTChunk* chunk, const char* text,
                                       DWORD length);

// Stores the routine for the whole process (the same routine each time).
void StoreChunkTextEvent(ChunkTextEventRoutine routine);
// The stored routine, or null when no chunk was ever made.
ChunkTextEventRoutine StoredChunkTextEvent();
