// InsertSourceRichText: rich text from elsewhere written into the item a
// pass rewrites, at the place the pass has reached. The source follows the
// pass's operation:
//   2355, 2396  rows of the chunk's own table (FoundFirst..FoundLast)
//   2356        a chunk of another item (the session's two target counters)
//   2357        the item SourceItemName of SourceNoteHandle (session slots)
//   2386        the item the pass's first text names, of SourceNoteHandle
//   2358, 2808, 2809  the $Body of the subform, form or page the first text
//               names, in the chunk's database
//   2424        the $ImageData of the image resource the first text names
// Paragraph definitions of foreign content are numbered above the target's
// (PabIdBase), faces follow the merged font table, links take their link
// entries along and attachments are copied into the target note.
#pragma once

#include "nnotes/global.h"

class NurvoRTChunk;
struct ChunkPassContext;

constexpr WORD kOpAppendRow = 2355;
constexpr WORD kOpInsertChunk = 2356;
constexpr WORD kOpInsertItem = 2357;
constexpr WORD kOpSubformBody = 2358;
constexpr WORD kOpLinkMatching = 2386;
constexpr WORD kOpSortRows = 2396;
constexpr WORD kOpImageResource = 2424;
constexpr WORD kOpFormBody = 2808;
constexpr WORD kOpPageBody = 2809;

// Writes the source's records through the pass's writer. paragraphIds is
// the target's highest paragraph id (PabIdBase): inserted definitions are
// numbered from paragraphIds + 1 on; 0 keeps their ids (the chunk's own
// rows). 0, or the first failing status (1028 without the chunk a kind
// needs; 257 with a line for an id that would pass 65535; the design
// lookup's, font merge's or writer's status). Records written before a
// failure stay in the writer; attachments copied by a failed insertion are
// detached again. The FaceRenumbering marker is cleared at the end.
STATUS InsertSourceRichText(NurvoRTChunk* chunk, ChunkPassContext* context, WORD paragraphIds);
