// Content the Append and Insert methods add around a chunk's target: a
// link (op 2353), new lines (op 2354), tabs (op 2360), text (op 2361) and
// HTML (op 2448). The insert step writes it before the
// range when the chunk's position flag is 0, the append step after the
// range when it is 1; the records of the range are kept as they are.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpAppendLink = 2353;
constexpr WORD kOpNewLines = 2354;
constexpr WORD kOpTabs = 2360;
constexpr WORD kOpAppendText = 2361;
// Walks of the building methods (building_operations.h).
constexpr WORD kOpAnchor = 2351;
constexpr WORD kOpPageBreak = 2409;
constexpr WORD kOpNewParagraph = 2417;
// Characters of new lines written in one text run.
constexpr DWORD kNewLineRun = 32;

bool IsContentOperation(WORD op);
// The font of new content: the item's current text font, changed by the
// pass's font change when the operation gave one or the permanent pen is
// on. The colour of the change, if any, in rgb and flags.
CDTEXT NewContentFont(ChunkPassContext* context, bool fontGiven, DWORD* rgb, WORD* flags);
STATUS InsertContentBefore(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS AppendContentAfter(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
