// Work of the add-in that this build does not do yet: completing deferred
// journals (job mode 1), releasing held mail from a mail box (job mode 0),
// opening the Message Store databases, and starting and supervising child
// copies of the task. Each answers 259 and logs one line the first time it
// is asked for in the task, so a task that runs a pass every second does
// not fill the log.
#pragma once

#include "nnotes/global.h"

struct ZelkJobContext;
struct AddInTaskState;

// A journal pass over the open journaling database db.
STATUS CompleteDeferredJournals(ZelkJobContext* job, DBHANDLE db);
// Starts one monitor child per numbered mail box (the monitor manager).
STATUS StartMonitorChildren(AddInTaskState* task, ZelkJobContext* job);
// Starts load children for the files from argument firstFile on.
STATUS StartLoadChildren(AddInTaskState* task, ZelkJobContext* job, int firstFile);
// One supervision pass of a manager; the task ends after it when it
// returns non-zero.
STATUS SupervisionPass(AddInTaskState* task, ZelkJobContext* job);
