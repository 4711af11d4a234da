// Work of the add-in that this build does not do yet: completing deferred
// journals (job mode 1). It answers 259 and logs one line the first time it
// is asked for in the task, so a task that runs a pass every second does
// not fill the log.
#pragma once

#include "nnotes/global.h"

struct ZelkJobContext;

// A journal pass over the open journaling database db.
STATUS CompleteDeferredJournals(ZelkJobContext* job, DBHANDLE db);
