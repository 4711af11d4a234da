// Graphic operations of the record step: the conversion of legacy bitmaps
// into GIF image records, and graphic storage (bringing graphics kept in
// attachments inline).
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpGraphicStorage = 68;     // GraphicStorage set; "inline" before conversions
constexpr WORD kOpConvertBitmaps = 2807;
constexpr WORD kSubCodeStorageWalk = 2367;

bool IsGraphicOperation(WORD op);

// The record step of a graphic operation on the record at context->Cursor.
STATUS ApplyGraphicOperation(const BYTE* data, WORD signature, DWORD length,
                             ChunkPassContext* context);
