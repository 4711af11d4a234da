// Child processes of the add-in: the monitor and load managers' starts and
// the supervision pass (see child_supervision.h).
//
// Slot k of the child table holds the host's handle of one child (0: empty)
// and, beside it, the name the lines give it: "mail<k+1>.box" for a monitor,
// the file argument for a load child. A child that ended with a non-zero
// exit code or by a signal is logged at any debug level before its slot is
// handled, so a crashing monitor that keeps being restarted is seen.
#include "addin/child_supervision.h"

#include "addin/addin_task.h"

#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"

#include "nnotes/nnotes.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

const char* ChildProgramPath = nullptr;

namespace {

const char* TaskName() { return CurrentProduct().ShortName; }

constexpr const char* kMailBoxNames[kMonitorMailBoxes] = {"mail1.box", "mail2.box", "mail3.box", "mail4.box",
                                                         "mail5.box", "mail6.box", "mail7.box", "mail8.box",
                                                         "mail9.box", "mail10.box"};

// The program the children run, into path; false (with a line) when it
// cannot be found.
bool ChildProgram(char (&path)[PATH_MAX]) {
  if (ChildProgramPath != nullptr) {
    CopyFixedText(path, ChildProgramPath);
    return true;
  }
  if (STATUS s = OSGetModuleFileName(nullptr, path, sizeof path); s != NOERROR) {
    AddInLogMessageText("%s: The program's own file is not known; no child is started", s, TaskName());
    return false;
  }
  return true;
}

// Starts the program with arguments (argument 0 is added: the program
// itself). 0 and the child's handle, or the start's status.
STATUS StartChild(const std::vector<const char*>& arguments, DHANDLE* handle) {
  *handle = NULLHANDLE;
  char program[PATH_MAX];
  if (!ChildProgram(program)) return nnstatus::kProcessNotStarted;
  std::vector<const char*> argv;
  argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(nullptr);
  return OSProcessStart(program, argv.data(), handle);
}

STATUS StartMonitor(int slot, DHANDLE* handle) { return StartChild({"-mbox", kMailBoxNames[slot]}, handle); }

bool MailBoxOpens(const char* name) {
  DBHANDLE db = NULLHANDLE;
  if (NSFDbOpen(name, &db) != NOERROR) return false;
  NSFDbClose(db);
  return true;
}

const char* SlotName(const AddInTaskState* task, int slot) {
  const char* name = task->ChildNames[slot];
  return name != nullptr ? name : "";
}

// Logs how a child that ended badly ended: a non-zero exit code or a signal.
void LogBadEnd(const char* name, WORD state, DWORD code) {
  if (state == OS_PROCESS_EXITED && code == 0) return;
  char how[32];
  std::snprintf(how, sizeof how, "%s %lu", state == OS_PROCESS_SIGNALLED ? "signal" : "exit code",
                static_cast<unsigned long>(code));
  char safe[kLogSafeTextSize];
  AddInLogMessageText("%s: %s process ended with %s", NOERROR, TaskName(), LogSafeText(name, safe, sizeof safe),
                      how);
}

// The ended monitor of slot is started again, unless a stop was asked for:
// a quit that reaches manager and monitors at once must not leave a new
// monitor behind the manager. True when it runs again.
bool Respawn(AddInTaskState* task, ZelkJobContext* job, int slot) {
  if (AddInShouldTerminate()) return false;
  const char* name = kMailBoxNames[slot];
  if (job->DebugLevel > 1) AddInLogMessageText("%s: Respawning %s process", NOERROR, TaskName(), name);
  DHANDLE handle = NULLHANDLE;
  if (StartMonitor(slot, &handle) != NOERROR) {
    AddInLogMessageText("%s: Failed to respawn %s process", NOERROR, TaskName(), name);
    return false;
  }
  task->Children[slot] = handle;
  if (job->DebugLevel > 1) AddInLogMessageText("%s: Respawned %s process", NOERROR, TaskName(), name);
  return true;
}

// Polls the child of slot; true when it is (again) alive.
bool PollSlot(AddInTaskState* task, ZelkJobContext* job, int slot) {
  DHANDLE& handle = task->Children[slot];
  if (handle == NULLHANDLE) return false;
  WORD state = OS_PROCESS_RUNNING;
  DWORD code = 0;
  char safe[kLogSafeTextSize];
  if (OSProcessWait(handle, 0, &state, &code) != NOERROR) {
    // A handle that cannot be waited on never tells of its child again: the
    // slot is given up, not restarted.
    AddInLogMessageText("%s: Lost track of the %s process", NOERROR, TaskName(),
                        LogSafeText(SlotName(task, slot), safe, sizeof safe));
    OSProcessClose(handle);
    handle = NULLHANDLE;
    return false;
  }
  if (state == OS_PROCESS_RUNNING) {
    if (job->DebugLevel > 2) {
      AddInLogMessageText("%s: %s process still alive", NOERROR, TaskName(),
                          LogSafeText(SlotName(task, slot), safe, sizeof safe));
    }
    return true;
  }
  LogBadEnd(SlotName(task, slot), state, code);
  OSProcessClose(handle);
  handle = NULLHANDLE;
  return job->JobMode == kJobModeMonitor && Respawn(task, job, slot);
}

} // namespace

STATUS StartMonitorChildren(AddInTaskState* task, ZelkJobContext*) {
  AddInLogMessageText("%s: Program started", NOERROR, TaskName());
  STATUS status = NOERROR;
  for (int slot = 0; slot < kMonitorMailBoxes && slot < kChildSlots; ++slot) {
    const char* name = kMailBoxNames[slot];
    if (!MailBoxOpens(name)) break;
    DHANDLE handle = NULLHANDLE;
    status = StartMonitor(slot, &handle);
    if (status != NOERROR) {
      AddInLogMessageText("%s: Failed to spawn process to monitor %s", NOERROR, TaskName(), name);
      break;
    }
    task->Children[slot] = handle;
    task->ChildNames[slot] = name;
    task->ChildCount = slot + 1;
  }
  if (task->ChildCount > 0) {
    AddInSetStatusText("%s: Managing monitors", TaskName());
  } else if (status == NOERROR) {
    AddInLogMessageText("%s: No numbered mail box opened; no monitor started", NOERROR, TaskName());
  }
  return status;
}

STATUS StartLoadChildren(AddInTaskState* task, ZelkJobContext*, int firstFile) {
  STATUS status = NOERROR;
  if (firstFile < 2 || firstFile > task->ArgCount) return nnstatus::kBadArgument;
  // Every argument before "-load" goes to each child, then "-load" and one
  // file: the child sees its file last and runs as a one-shot load.
  std::vector<const char*> arguments(task->Args + 1, task->Args + firstFile);
  arguments.push_back(nullptr);
  char safe[kLogSafeTextSize];
  for (int index = firstFile; index < task->ArgCount; ++index) {
    const char* file = task->Args[index];
    if (file == nullptr || file[0] == '-') break;
    if (task->ChildCount >= kChildSlots) {
      AddInLogMessageText("%s: Only %d load processes are started; '%s' was not loaded", NOERROR, TaskName(),
                          kChildSlots, LogSafeText(file, safe, sizeof safe));
      continue;
    }
    const int slot = task->ChildCount++;
    arguments.back() = file;
    DHANDLE handle = NULLHANDLE;
    if (STATUS s = StartChild(arguments, &handle); s != NOERROR) {
      AddInLogMessageText("%s: Failed to spawn process to load %s", NOERROR, TaskName(),
                          LogSafeText(file, safe, sizeof safe));
      status = s;
    }
    task->Children[slot] = handle;
    task->ChildNames[slot] = file;
  }
  return status;
}

STATUS SupervisionPass(AddInTaskState* task, ZelkJobContext* job) {
  int alive = 0;
  for (int slot = 0; slot < task->ChildCount && slot < kChildSlots; ++slot) {
    if (PollSlot(task, job, slot)) ++alive;
  }
  if (AddInIdleDelay(kIdleDelayMs)) return kSupervisionEnded;
  if (alive == 0) return kSupervisionEnded;
  if (job->JobMode > kJobModeMonitor) {
    AddInSetStatusText("%s: Managing %d load process%s", TaskName(), alive, alive > 1 ? "es" : "");
  }
  return NOERROR;
}
