// Content the building methods add around a chunk's target besides text:
// a named anchor (op 2351), a page break (op 2409) and a new paragraph
// (op 2417). As for text (content_operations.h), the insert step writes it
// before the range when the chunk's position flag is 0 and the append step
// after the range when it is 1.
#pragma once

#include "nnotes/global.h"
#include "session/paragraph_definition.h"

struct ChunkPassContext;

// The results of a paragraph-style text parsed before the walk
// (NurvoRTItem::ParseParagraphString), applied to the definitions the pass
// writes.
struct ParagraphStyleResults {
  CDPABDEFEXT Definitions[2];
  WORD FlagsAdd;
  WORD FlagsRemove;
  WORD Flags2Add;
  WORD Flags2Remove;
  WORD ExtendedAdd;
  WORD ExtendedRemove;
  DWORD ListSet[2];
  DWORD ListRemoved[2];
  LONG ShiftLeftOffset;
  LONG ShiftRightOffset;
  LONG ShiftLeftPercent;
  LONG ShiftRightPercent;
  ParagraphGivenFlags Given[2];
};

bool IsBuildingOperation(WORD op);

// Before the walk: the paragraph spec of op 2417. Always 0 (a spec that
// does not parse leaves the new paragraph as the current one).
STATUS PrepareBuildingPass(ChunkPassContext* context);

STATUS InsertBuildingBefore(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS AppendBuildingAfter(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
