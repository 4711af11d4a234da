// The mail-box monitor: one pass over a server mail box that releases the
// messages held there for the add-in.
//
// A message is held for the add-in when it carries ZELKRoutingState (the
// routing state it had before), FailureReason reads exactly
// kHeldForProcessing and it has no $ZELKJournalStatus. Releasing it puts
// its routing items back in memory; the rendering then converts, stamps and
// saves it, so the router takes it up again.
#pragma once

#include "nnotes/global.h"

struct ZelkJobContext;

// FailureReason of a message held for the add-in (compared case-sensitively).
constexpr const char* kHeldForProcessing = "Plenthorn Fidelity - Held for processing";

// Longest saved routing state and saved failure reason taken back, in
// bytes; a longer saved text is cut on a character boundary.
constexpr int kSavedStateMax = 100;
constexpr int kSavedReasonMax = 255;

// A monitor pass over the open mail box db (at path). properties is the
// pass's 2048-byte option block, extraOptions (may be null) the option text
// handed to every rendering. Returns 0, or the status of a failed ID-table
// creation or search.
STATUS ReleaseHeldMail(ZelkJobContext* job, DBHANDLE db, const char* path, char* properties,
                       const char* extraOptions);

// 1 when note was held for the add-in and its routing items are restored
// (in memory), 0 when it is no such message.
int ReleaseHeldMessage(ZelkJobContext* job, NOTEHANDLE note);

// Puts the routing items back from the saved ones (in memory) and removes
// the saved ones. With ZELKConflictMethod 1 the routing items are removed
// instead of restored. Returns the status of the last removal, or the
// lookup status of a missing ZELKRoutingState (nothing changed then).
STATUS RestoreRoutingState(ZelkJobContext* job, NOTEHANDLE note);
