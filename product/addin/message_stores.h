// The Message Store databases of a mail-box monitor: opened into the job
// when the monitor starts, so that the rendering can copy released
// messages into them, and closed when the task shuts down.
#pragma once

#include "nnotes/global.h"

struct ZelkJobContext;

// Loads the process's settings block again with its Message Store part
// (keeping the envelope level the command line set) and opens each store
// database it lists into job->StoreDbHandles, in order. One that does not
// open is marked 'B' in StoreDbMarks; the last one opened becomes the job's
// current store database. When ZELKMessageStoreDB names databases but none
// is open, the feature is switched off (StoreDbCount 0) with a line.
// Returns 0, or 1028 without a job or settings block.
STATUS OpenMessageStores(ZelkJobContext* job);

// Closes the store databases the job holds and forgets them.
void CloseMessageStores(ZelkJobContext* job);
