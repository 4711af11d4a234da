// AppendTextLines (text_lines.h): the lines ride on the chunk's state
// through one AppendText walk, whose text step writes them all.
#include "chunk/text_lines.h"

#include "NurvoRTChunk.h"
#include "chunk/chunk_state.h"
#include "chunk/content_operations.h"

#include "nnotes/status.h"

STATUS AppendTextLines(NurvoRTChunk* chunk, const std::vector<TextLine>& lines, const char* fontSpec) {
  if (chunk == nullptr || chunk->State == nullptr) return nnstatus::kMissingArgument;
  if (lines.empty()) return NOERROR;
  // Cleared on every way out: a later AppendText must not find the lines.
  struct Carried {
    ChunkState* State;
    ~Carried() { State->TextLines = nullptr; }
  } carried{chunk->State.get()};
  carried.State->TextLines = &lines;
  return chunk->RunWalk(kOpAppendText, 0, 0, 0, 0, "", fontSpec);
}
