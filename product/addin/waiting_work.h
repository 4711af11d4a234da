// Work of the add-in that this build does not do yet: releasing held mail
// from a mail box (job mode 0) and opening the Message Store databases.
// Each answers 259 and logs one line the first time it is asked for in the
// task, so a task that runs a pass every second does not fill the log.
#pragma once

#include "nnotes/global.h"

struct ZelkJobContext;
struct AddInTaskState;

// A monitor pass over the open mail box db.
STATUS ReleaseHeldMail(ZelkJobContext* job, DBHANDLE db);
// Opens the store databases the settings block lists; nothing (0) when it
// lists none, as a block loaded without its Message Store part does.
STATUS OpenMessageStores(ZelkJobContext* job);
