// Zip package operations of the record step: the chunk's image (73) and its
// file attachments (76) written as entries of a zip package. The first text
// of the pass is the entry name (73) or the folder (76), the second the
// zipstorage itself. Neither rewrites anything; a refused entry is logged
// and the walk goes on. An attachment left out (not read, or refused)
// leaves its status in the pass's extra status, which op 76 returns.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpAddImageToZip = 73;
constexpr WORD kOpAddAttachmentsToZip = 76;

bool IsZipOperation(WORD op);

// The record step of a zip operation on the record at context->Cursor.
STATUS ApplyZipOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
