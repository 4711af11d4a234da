// The record pass entry. The pass itself (the record walker, the steps and
// the operations) is not in the engine yet: every pass answers 259 with a
// log line, and the chunk methods report "no target" and keep the status.
#include "chunk/chunk_pass.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

namespace {
// Process-wide, constant-initialised; replaced only by tests.
ChunkPassRoutine installedRoutine = nullptr;
} // namespace

STATUS RunChunkOperation(NurvoRTChunk* chunk, NOTEHANDLE, const char*, WORD operation, WORD subCode,
                         DWORD, DWORD, DWORD, const char*, const char*, void*, chunkdef_info*,
                         NurvoRTChunk*) {
  const char* label = chunk != nullptr && chunk->Session != nullptr ? chunk->Session->ProductLabel : "Larim";
  AddInLogMessageText("%s: Chunk operation %u (%u) not run: the record pass is not available yet",
                      nnstatus::kUnsupported, label, static_cast<unsigned>(operation),
                      static_cast<unsigned>(subCode));
  return nnstatus::kUnsupported;
}

ChunkPassRoutine InstallChunkPassRoutine(ChunkPassRoutine routine) {
  ChunkPassRoutine previous = CurrentChunkPassRoutine();
  installedRoutine = routine;
  return previous;
}

ChunkPassRoutine CurrentChunkPassRoutine() {
  return installedRoutine != nullptr ? installedRoutine : &RunChunkOperation;
}
