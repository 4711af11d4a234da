// Op 2362: the targets of the chunk's links changed, the set operation of
// the link properties.
//
//   sub-code  effect
//   2341      the URL of URL links becomes the first text (as op 55)
//   2338-2340 (anchor, server hint, pop-up text) nothing: kept
//   any other every document, view and database link takes the given parts
//             of the session's pending link target (LastComposedLink):
//             CDLINK2 becomes CDLINKEXPORT2 (NOTELINK from $Links), note
//             links of resource records are put inline, and a given view or
//             note UNID (all zeros: none) changes the link's class.
//
// The LinkReplicaID, LinkViewUniversalID and LinkNoteUniversalID setters put
// their value into the pending target before the walk (SetPendingLinkId).
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;
struct ChunkPassContext;

constexpr WORD kOpLinkTargets = 2362;

bool IsLinkTargetOperation(WORD op);
STATUS ApplyLinkTargetOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);

// Whether the property id is one of the three link identifiers.
bool IsLinkIdProperty(WORD propertyId);
// The value (16 hexadecimal digits for the replica ID, 32 for a UNID) into
// the session's pending link target, marked given. 257 (logged, nothing
// changed) for any other value; 1028 without a session.
STATUS SetPendingLinkId(LSXLsiSession* session, WORD propertyId, const char* value, WORD length);
