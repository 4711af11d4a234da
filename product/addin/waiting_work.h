// Work of the add-in that this build does not do yet: releasing held mail
// from a mail box (job mode 0),
// opening the Message Store databases, and starting and supervising child
// copies of the task. Each answers 259 and logs one line the first time it
// is asked for in the task, so a task that runs a pass every second does
// not fill the log.
#pragma once

#include "nnotes/global.h"

struct ZelkJobContext;
struct AddInTaskState;

// A monitor pass over the open mail box db.
STATUS ReleaseHeldMail(ZelkJobContext* job, DBHANDLE db);
// Opens the store databases the settings block lists; nothing (0) when it
// lists none, as a block loaded without its Message Store part does.
STATUS OpenMessageStores(ZelkJobContext* job);
// Starts one monitor child per numbered mail box (the monitor manager).
STATUS StartMonitorChildren(AddInTaskState* task, ZelkJobContext* job);
// Starts load children for the files from argument firstFile on.
STATUS StartLoadChildren(AddInTaskState* task, ZelkJobContext* job, int firstFile);
// One supervision pass of a manager; the task ends after it when it
// returns non-zero.
STATUS SupervisionPass(AddInTaskState* task, ZelkJobContext* job);
