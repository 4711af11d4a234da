// Checking and repairing the records of a chunk's graphics: VerifyGraphics
// (op 2823) counts the graphics whose headers and segments disagree
// (duplicated or missing headers, segment and byte counts that differ from
// what follows, several images glued into one), FixupGraphics (op 2822)
// repairs what can be repaired while the graphic is copied to the output.
//
// Counters: the session's first target counter counts faulty graphics,
// the second the faults listed. The sub-code is the level: 0 stops at a
// graphic's first fault; 1 goes on without messages; 2 and up log each
// fault and list it in the session's result buffer (entries "%d) %s", each
// ended by its NUL); above 2 each also goes to the host's message routine.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpFixupGraphics = 2822;
constexpr WORD kOpVerifyGraphics = 2823;

bool IsGraphicVerificationOperation(WORD op);

// The record step: a graphic record is checked (and for 2822 written with
// the records after it, repaired); other records are kept.
STATUS ApplyGraphicVerification(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);

// Checks the graphic at context->Cursor (and for op 2822 repairs it): 0,
// 257 for a graphic that cannot be repaired, or the writer's status.
STATUS VerifyFixupGraphic(ChunkPassContext* context);
