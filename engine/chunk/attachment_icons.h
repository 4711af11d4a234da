// RefreshAttachmentIcon's operation (2814): each attachment hotspot of the
// chunk gets its picture drawn again as a new file hotspot would get it
// under the pass's options (UseGraphic=, UseText=): the records between
// the hotspot's begin and its end are replaced, the begin and end kept.
// A hotspot whose end the item lacks is kept as it stands.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpRefreshAttachmentIcon = 2814;

bool IsAttachmentIconOperation(WORD op);

STATUS ApplyAttachmentIconStep(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
