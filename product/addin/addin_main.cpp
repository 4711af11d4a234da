// AddInMain: the add-in task from start-up to shutdown, and run_job.
//
// Start-up sets up the status line, the settings block, the engine session
// and the job context, then reads the command line. The main loop runs one
// pass per turn with an idle delay of a second between passes, until the
// platform asks the task to stop, ZELKEnabled turns processing off, the
// job's stop code reaches 42, or a one-shot job or the batch's files are
// done. Shutdown closes the outputs, frees what start-up made and logs the
// line that says how the task ended.
#include "addin/addin_task.h"

#include "addin/child_supervision.h"
#include "addin/export_stream.h"
#include "addin/job_runner.h"
#include "addin/message_stores.h"

#include "LSXLsiSession.h"
#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/signal_handling.h"
#include "processor/text_helpers.h"
#include "processor/tracked_memory.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace {

const char* TaskName() { return CurrentProduct().ShortName; }
WORD DebugLevel() { return HookDebugLevel.load(); }

// The processing level of the last pass (ZELKEnabled; 1 when absent).
int g_previousLevel = 1;

// ZELKEnabled as its leading number, at most two characters; 1 when absent.
int ProcessingLevel() {
  char text[3] = "";
  if (!OSGetEnvironmentString("ZELKEnabled", text, sizeof text)) return 1;
  return std::atoi(text);
}

// False when the loop must end because processing was switched off.
bool CheckProcessingLevel() {
  const int level = ProcessingLevel();
  if (DebugLevel() > 0) {
    if (level == 0 && g_previousLevel > 0) AddInLogMessageText("%s: Processing disabled", NOERROR, TaskName());
    if (level != 0 && g_previousLevel != 0 && level != g_previousLevel) {
      AddInLogMessageText("%s: Processing level switched to %d", NOERROR, TaskName(), level);
    }
  }
  g_previousLevel = level;
  return level != 0;
}

void SetUpStatusLine(AddInTaskState* task) {
  HMODULE module = NULLHANDLE;
  DHANDLE current = NULLHANDLE;
  AddInQueryDefaults(&module, &current);
  if (current != NULLHANDLE) AddInDeleteStatusLine(current);
  task->StatusLine = AddInCreateStatusLine(kStatusLineName);
  AddInSetDefaults(module, task->StatusLine);
}

// The batch's next file argument, or null when none is left.
const char* NextFile(const AddInTaskState* task) {
  const int index = task->NextFileIndex;
  if (index <= 0 || index >= task->ArgCount || task->Args[index] == nullptr) return nullptr;
  return task->Args[index][0] == '-' ? nullptr : task->Args[index];
}

// Takes the batch's next file for this pass; false when none is left.
bool TakeNextFile(AddInTaskState* task) {
  const int index = task->NextFileIndex;
  if (index <= 0 || index >= task->ArgCount || task->Args[index] == nullptr) return false;
  const char* arg = task->Args[index];
  if (arg[0] == '-') return false;
  if (std::strlen(arg) < 4) {
    char safe[kLogSafeTextSize];
    AddInLogMessageText("%s: '%s' is not a database name; nothing was run", NOERROR, TaskName(),
                        LogSafeText(arg, safe, sizeof safe));
    task->FileFailed = true;
    return false;
  }
  if (std::strlen(arg) > static_cast<std::size_t>(kFileNameMax)) {
    AddInLogMessageText("%s: %s is longer than %d characters", NOERROR, TaskName(), "the file name", kFileNameMax);
    task->FileFailed = true;
    return false;
  }
  CopyFixedText(task->FileName, arg);
  task->NextFileIndex = index + 1;
  return true;
}

// run_job on the task's file. A batch file that fails (it does not open,
// its view or search fails, a document or the export output failed) or
// that a stop request ended early is remembered for the exit status: the
// job was not done.
void RunFile(AddInTaskState* task, ZelkJobContext* job) {
  const bool batch = job->JobMode >= kJobModeLoad;
  const STATUS s = run_job(job, task->FileName);
  if (!batch || job->JobMode < kJobModeLoad) return;
  if (s == nnstatus::kStopRequested) task->Stopped = true;
  if (s != NOERROR || job->Counters[kCounterErrors] > 0) task->FileFailed = true;
}

// A batch whose loop a stop request ended with files still to do.
void NoteStopBeforeFile(AddInTaskState* task, const ZelkJobContext* job) {
  if (job->JobMode < kJobModeLoad || task->Stopped) return;
  const char* next = task->OneShot && task->MultiProcess != 0 ? task->FileName : NextFile(task);
  if (next == nullptr) return;
  char safe[kLogSafeTextSize];
  AddInLogMessageText("%s: Stopped on request before '%s'; it was not processed, nor any file after it", NOERROR,
                      TaskName(), LogSafeText(next, safe, sizeof safe));
  task->Stopped = true;
  task->FileFailed = true;
}

// One turn of the main loop's work; false when the loop must end.
bool RunPass(AddInTaskState* task, ZelkJobContext* job) {
  char safeName[kLogSafeTextSize];
  if (task->MultiProcess == 0) {
    if (job->JobMode >= kJobModeLoad) {
      if (!TakeNextFile(task)) return false;
    } else if (!(job->JobMode == kJobModeMonitor && task->OneShot)) {
      task->FileName[0] = '\0';
    }
    if (DebugLevel() > 3) {
      AddInLogMessageText("%s: 1) About to run_job with no multiprocessing in process '%s' with filename '%s'", NOERROR,
                          TaskName(), job->ModeName, LogSafeText(task->FileName, safeName, sizeof safeName));
    }
    RunFile(task, job);
    return true;
  }
  if (task->MultiProcess == 1 && !task->OneShot) return SupervisionPass(task, job) == NOERROR;
  if (!task->OneShot) return true;
  const WORD mode = job->JobMode;
  if (DebugLevel() > 3) {
    AddInLogMessageText("%s: About to run_job in %s child process '%s' with filename '%s'", NOERROR, TaskName(),
                        mode > kJobModeMonitor ? "LOAD" : "MBOX", job->ModeName,
                        LogSafeText(task->FileName, safeName, sizeof safeName));
  }
  // The file name, never the title: a title is cut to 31 characters and
  // would name another file.
  RunFile(task, job);
  return mode == kJobModeMonitor;
}

// A pass that an exception ended (memory ran out, among others): the task
// stops, and a batch's file was not done, whatever it had written so far.
void PassFailed(AddInTaskState* task, ZelkJobContext* job) {
  job->StopCode = kStopRenderingFailed;
  if (task->FileName[0] == '\0') return;
  char safe[kLogSafeTextSize];
  AddInLogMessageText("%s: '%s' was not processed to its end", NOERROR, TaskName(),
                      LogSafeText(task->FileName, safe, sizeof safe));
}

void MainLoop(AddInTaskState* task, ZelkJobContext* job, ZelkSettings* settings) {
  bool passRun = false;
  while (job->StopCode < kStopRenderingFailed) {
    task->MultiProcess = settings->MultiProcess;
    if (AddInShouldTerminate()) {
      // A one-shot child's file is its own; it has not run when the stop
      // came before its pass.
      if (!(passRun && task->OneShot && task->MultiProcess != 0)) NoteStopBeforeFile(task, job);
      break;
    }
    if (!CheckProcessingLevel()) break;
    bool goOn = false;
    try {
      passRun = true;
      goOn = RunPass(task, job);
    } catch (const std::bad_alloc& e) {
      AddInLogMessageText("%s: A pass ended by an exception: %s (out of memory)", NOERROR, TaskName(), e.what());
      PassFailed(task, job);
    } catch (const std::exception& e) {
      AddInLogMessageText("%s: A pass ended by an exception: %s", NOERROR, TaskName(), e.what());
      PassFailed(task, job);
    } catch (...) {
      AddInLogMessageText("%s: A pass ended by an exception", NOERROR, TaskName());
      PassFailed(task, job);
    }
    if (job->StopCode >= kStopRenderingFailed) {
      // A failure stopped the task (a rendering that threw, memory that
      // ran out): its exit status says so, whatever the mode.
      task->FileFailed = true;
      task->Ended = true;
      break;
    }
    if (!goOn) break;
    if (AddInIdleDelay(kIdleDelayMs)) {
      NoteStopBeforeFile(task, job);
      break;
    }
  }
}

void CloseDatabases(ZelkJobContext* job) {
  CloseMessageStores(job);
  if (job->CustomFormDbHandle != NULLHANDLE) NSFDbClose(job->CustomFormDbHandle);
  job->CustomFormDbHandle = NULLHANDLE;
}

void Shutdown(AddInTaskState* task, ZelkJobContext* job) {
  if (!CloseExportOutputs(job, task->FileFailed)) task->FileFailed = true;
  if (job->StopCode == kStopRenderingFailed) AddInLogMessageText("%s: Cleanup initiated.", NOERROR, TaskName());
  try {
    if (job->Settings != nullptr) CloseDatabases(job);
    if (job->TargetDbHandle != NULLHANDLE) NSFDbClose(job->TargetDbHandle);
    job->TargetDbHandle = NULLHANDLE;
    delete HookSettings.exchange(nullptr);
    job->Settings = nullptr;
    NurvoZKDeallocate(job);
    if (job->Session != nullptr) {
      HookSession.store(nullptr);
      delete job->Session;
      job->Session = nullptr;
    }
  } catch (...) {
    AddInLogMessageText("%s: Failure during cleanup. Aborted.", NOERROR, TaskName());
    HookSettings.store(nullptr);
    HookSession.store(nullptr);
    job->Settings = nullptr;
    job->Session = nullptr;
  }
  if (job->JobMode > kJobModeMonitor) {
    if (task->OneShot && (task->Stopped || task->Ended)) {
      AddInLogMessageText("%s: Shutdown before %s completed", NOERROR, TaskName(), job->ModeName);
    } else if (task->OneShot) {
      AddInLogMessageText("%s: Shutdown after %s completed", NOERROR, TaskName(), job->ModeName);
    } else {
      AddInLogMessageText("%s: Shutdown", NOERROR, TaskName());
    }
  } else if (task->OneShot) {
    AddInLogMessageText("%s: Monitor process %s shutdown", NOERROR, TaskName(), job->ModeName);
  } else {
    AddInLogMessageText("%s: Monitor manager shutdown", NOERROR, TaskName());
  }
  if (task->StatusLine != NULLHANDLE) AddInDeleteStatusLine(task->StatusLine);
  task->StatusLine = NULLHANDLE;
  RestoreSignalHandlers();
}

// Start-up up to the command line; false when the task must shut down at
// once.
bool StartUp(AddInTaskState* task, ZelkJobContext* job) {
  HookDebugLevel.store(OSGetEnvironmentInt("ZELKJournalDebug"));
  SetUpStatusLine(task);
  // OnSignal goes in front of the host's handling and passes each signal
  // on: SIGTERM and SIGINT still stop the task, a fault still ends it.
  InstallSignalHandlers(OSGetEnvironmentInt("ZELKSignalHandling"));
  if (DebugLevel() > 0) {
    AddInLogMessageText("%s AddIn %s: %s", NOERROR, ProductTitle(), kAddInVersion, kAddInBanner);
  }
  job->JobMode = kJobModeJournal;
  if (HookSettings.load() == nullptr) {
    ZelkSettings* settings = new (std::nothrow) ZelkSettings;
    if (settings == nullptr) {
      AddInLogMessageText("%s: Aborting because the settings could not be loaded", nnstatus::kNoMemory,
                          ProductTitle());
      task->FileFailed = true;
      return false;
    }
    LoadZelkSettings(settings, false);
    HookSettings.store(settings);
  }
  task->MultiProcess = OSGetEnvironmentInt("ZELKMultiProcess");
  if (task->MultiProcess == 0) AddInLogMessageText("%s: Program started", NOERROR, TaskName());
  job->DebugLevel = OSGetEnvironmentInt("ZELKJournalDebug");
  CopyFixedText(job->JobLabel, kProcessKind);
  AddInSetStatusText("%s: Ready.", TaskName());
  LSXLsiSession* session = new (std::nothrow) LSXLsiSession;
  if (session == nullptr || session->Globals == nullptr) {
    // Only memory keeps a session from being made; the job was not done.
    delete session;
    AddInLogMessageText("%s: Aborting because NurvoSession could not be created", nnstatus::kNoMemory,
                        ProductTitle());
    task->FileFailed = true;
    return false;
  }
  job->Session = session;
  HookSession.store(session);
  session->SetZKNameSpace(nullptr);
  return true;
}

} // namespace

STATUS run_job(ZelkJobContext* job, const char* name) {
  char safeName[kLogSafeTextSize];
  LogSafeText(name, safeName, sizeof safeName);
  if (DebugLevel() > 3) {
    AddInLogMessageText("%s: In run_job in child process '%s' with filename '%s'", NOERROR, ProductTitle(),
                        job->ModeName, safeName);
  }
  if (name == nullptr || std::strlen(name) <= 4) {
    // A short name stands for the journaling database only where the task
    // works on it; an action run would convert or send its router copies.
    if (job->JobMode >= kJobModeLoad) {
      AddInLogMessageText("%s: '%s' is not a database name; nothing was run", NOERROR, TaskName(), safeName);
      return nnstatus::kBadArgument;
    }
    ProcessDatabase(job, job->Settings != nullptr ? job->Settings->JournalingDb : "", nullptr);
    return NOERROR;
  }
  if (job->JobMode > kJobModeMonitor && FindTextNoCase(name, ".box") != nullptr) {
    AddInLogMessageText("%s: Switching off Load mode for '%s'", NOERROR, ProductTitle(), safeName);
    job->JobMode = kJobModeMonitor;
  }
  return ProcessDatabase(job, name, nullptr);
}

extern "C" STATUS AddInMain(HMODULE, int argc, char* argv[]) {
  SetRunningProduct(kJrnProcProduct);
  // Nothing starts for a command line with an unknown option.
  if (RefuseUnknownOptions(argc, argv) != NOERROR) return nnstatus::kBadArgument;
  AddInTaskState task;
  task.ArgCount = argc;
  task.Args = argv;
  ZelkJobContext* job = new (std::nothrow) ZelkJobContext;
  if (job == nullptr) {
    AddInLogMessageText("%s: Aborting because the job could not be created", nnstatus::kNoMemory, ProductTitle());
    return nnstatus::kNoMemory;
  }
  bool run = StartUp(&task, job);
  bool refused = false;
  if (run && argc > 1) {
    refused = ReadCommandLine(&task, job, HookSettings.load(), argc, argv) != NOERROR;
    run = !refused;
  }
  if (run) {
    if (!task.TitleGiven) CopyFixedText(job->ModeName, ProcessName(job->JobMode));
    if (task.MultiProcess == 1 && job->JobMode == kJobModeMonitor && !task.OneShot) {
      StartMonitorChildren(&task, job);
    }
    job->Settings = HookSettings.load();
    if ((task.MultiProcess == 0 || task.OneShot) && job->JobMode == kJobModeMonitor) OpenMessageStores(job);
    MainLoop(&task, job, job->Settings);
  }
  Shutdown(&task, job);
  delete job;
  // The host turns these into the exit status: a refused command line or
  // a batch file that failed must not look like work done.
  if (refused) return nnstatus::kBadArgument;
  return task.FileFailed ? nnstatus::kGeneralFailure : NOERROR;
}
