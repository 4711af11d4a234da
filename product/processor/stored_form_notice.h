// The body of a message whose stored form could not be rendered: the
// message's Body and the stored form are removed and a new Body holds one
// notice line (ZELKStoredFormFailure, or the default text).
#pragma once

#include "nnotes/global.h"

class NurvoRTItem;
struct ZelkJobContext;

// Rewrites the message's Body as the notice and binds item to it.
// Returns 0, or the status of the step that failed.
STATUS WriteStoredFormNotice(ZelkJobContext* job, NurvoRTItem* item);
