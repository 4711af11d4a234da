// Attachments a removed range takes with it.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

// Deletes from the item's note the attachments and OLE objects that the
// records numbered FoundFirst..FoundLast of the item's stored values name:
// the file of an attachment hotspot (types 4 and 10) and the object of an
// OLE begin record. A name with no attachment, or one that a rich-text
// item of the note still names after the walk, is passed over. 0, or the
// first failure of the platform (546 and 1540 count as success).
STATUS DeleteChunkAttachments(ChunkPassContext* context);
// The two halves of it, for a pass that must not lose attachments when it
// fails: the names are read before the walk (while the stored item still
// matches the record numbers) into context->RemovedAttachments, and
// detached after the new records were committed.
STATUS CollectChunkAttachments(ChunkPassContext* context);
STATUS DetachCollectedAttachments(ChunkPassContext* context);
