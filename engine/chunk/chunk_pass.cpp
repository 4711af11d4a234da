// The routine the method frame calls for a record pass: RunChunkOperation
// (operation_pass.cpp), or the stand-in a test installs.
#include "chunk/chunk_pass.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

namespace {
// Process-wide, constant-initialised; replaced only by tests.
ChunkPassRoutine installedRoutine = nullptr;
} // namespace

ChunkPassRoutine InstallChunkPassRoutine(ChunkPassRoutine routine) {
  ChunkPassRoutine previous = CurrentChunkPassRoutine();
  installedRoutine = routine;
  return previous;
}

ChunkPassRoutine CurrentChunkPassRoutine() {
  return installedRoutine != nullptr ? installedRoutine : &RunChunkOperation;
}
