// Child processes of the add-in: with ZELKMultiProcess 1 a monitor manager
// ("-d") keeps one mail-box monitor per numbered mail box running, and a
// load manager ("-load" with several files) runs one load process per file.
//
// A child is this program's own file (OSGetModuleFileName), started with
// an argument vector and never through a shell; it finds notes.ini through
// NOTESINI, which the add-in host exports. The manager never waits on a
// child: each pass polls every slot with a zero timeout, restarts monitors
// that ended (never once the task was asked to stop) and ends when no
// child is left alive. At shutdown the manager leaves its children running:
// a console quit or ZELKEnabled 0 reaches each of them on its own.
#pragma once

#include "nnotes/global.h"

struct ZelkJobContext;
struct AddInTaskState;

// Numbered mail boxes a monitor manager looks for: mail1.box to mail10.box.
constexpr int kMonitorMailBoxes = 10;

// The program children run; null runs this program's own file. Tests point
// it at a program of their own that records what it was started with.
extern const char* ChildProgramPath;

// Starts one monitor child ("-mbox mailN.box") per numbered mail box, from
// mail1.box up to the first that does not open. Logs "Program started";
// with no mail box, a line and no child. Returns 0, or the status of a
// child that could not be started (the start ends there).
STATUS StartMonitorChildren(AddInTaskState* task, ZelkJobContext* job);

// Starts a load child for each file from argument firstFile on (up to the
// first argument that is an option), at most kChildSlots in all; the files
// past the last slot are logged and not loaded. Each child gets the
// arguments before "-load", "-load" and its file. A child that cannot be
// started leaves its slot empty but is counted. Returns 0, or the status of
// the last start that failed.
STATUS StartLoadChildren(AddInTaskState* task, ZelkJobContext* job, int firstFile);

// One supervision pass of a manager: polls the children, restarts ended
// monitors, waits the pass's idle delay. Returns 0 while the task is to go
// on; kSupervisionEnded when no child is alive or the task was asked to stop.
constexpr STATUS kSupervisionEnded = 1;
STATUS SupervisionPass(AddInTaskState* task, ZelkJobContext* job);
