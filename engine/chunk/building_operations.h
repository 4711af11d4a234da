// Content the building methods add around a chunk's target besides text:
// a named anchor (op 2351), a page break (op 2409), a new paragraph
// (op 2417), a table (ops 2359, 2443), a layer (op 2442), a graphic that
// links to an attachment or a URL (op 2438), an imported file (op 2352)
// and a file attachment with its hotspot (op 2812).
// As for text (content_operations.h), the insert step writes it before the
// range when the chunk's position flag is 0 and the append step after the
// range when it is 1.
#pragma once

#include "nnotes/cdrecords.h"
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

constexpr WORD kOpImportFile = 2352;
constexpr WORD kOpAppendTable = 2359;
constexpr WORD kOpAppendGraphic = 2438;
constexpr WORD kOpAppendLayer = 2442;
constexpr WORD kOpComposeTable = 2443;
constexpr WORD kOpFileAttachment = 2812;
// Sub-codes of op 2438: what the graphic links to.
constexpr WORD kGraphicLinkAttachment = 1;
constexpr WORD kGraphicLinkUrl = 2;

bool IsBuildingOperation(WORD op);

// The item's current text font as the header of a text record (an empty
// run of new content).
CDTEXT CurrentFont(const ChunkPassContext* context);

// Before the walk: the paragraph style text of op 2417 (the first text) and of
// op 2442 (the layout text's fifth field), and the permanent pen's font of
// a layer. Always 0 (a text that does not parse leaves the new paragraph
// as the current one).
STATUS PrepareBuildingPass(ChunkPassContext* context);

STATUS InsertBuildingBefore(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS AppendBuildingAfter(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
