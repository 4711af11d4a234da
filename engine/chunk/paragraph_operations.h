// The record steps that read and change paragraph definitions:
//
//   op    reads / changes                                  place
//   14    the style of the first paragraph, as a property
//         string (ParagraphStyle; SimpleParagraphStyle
//         writes only what differs from the defaults)       work buffer 3
//   69    definitions shorter than 92 bytes written at 92
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

bool IsParagraphOperation(WORD op);
STATUS ApplyParagraphOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
