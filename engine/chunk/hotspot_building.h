// Hotspots a chunk method makes: an action hotspot or button written at the
// target (op 2423, AppendHotspot; before the target when the position flag
// is 0), and a hotspot over each graphic of the target (op 2447,
// SetImageHotspot: an image-map area after the graphic, or one more area of
// the map it has). Both read the hotspot's type and code kind from the
// session (HotspotType, HotspotCodeKind) and its code from the formula
// slot: 16 bytes into the result buffer for 2423, at its start for 2447.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpAppendHotspot = 2423;
constexpr WORD kOpImageHotspot = 2447;
// Where AppendHotspot's code starts in the formula slot.
constexpr DWORD kHotspotCodeOffset = 16;

bool IsHotspotBuildingOperation(WORD op);

STATUS InsertHotspotBefore(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS AppendHotspotAfter(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
// The record step of op 2447 (every other record is kept).
STATUS ApplyImageHotspotStep(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
