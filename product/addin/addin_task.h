// The add-in task nZKJrnProc64: its entry AddInMain (start-up, command line,
// main loop, shutdown), the state it keeps for the life of the task, and
// run_job, one pass of the job runner over one file.
//
// The task is single-threaded. Its job context (job_context.h) is made once
// at start and carries the command line's choices into every pass; the
// task state below holds what only the task itself needs between passes.
#pragma once

#include "nnotes/global.h"

struct ZelkJobContext;
struct ZelkSettings;

// Fixed texts of the task.
constexpr const char* kAddInVersion = "4.01";
constexpr const char* kAddInBanner = "journal completion, mail-box monitoring and batch jobs";
constexpr const char* kStatusLineName = "Plenthorn";
constexpr const char* kProcessKind = "AddIn";
constexpr const char* kDefaultMailBox = "mail.box";

// Capacities of the task's texts (terminator included) and the longest
// value each command-line option takes. A longer value is refused with a
// line, never cut: a cut path or address would write, send or select
// something else.
constexpr int kFileNameSize = 260;
constexpr int kFileNameMax = 259;       // a file argument or a built export path
constexpr int kTitleMax = 31;           // the process title
constexpr int kDirectoryMax = 130;      // "-dir:"
constexpr int kAddressMax = 131;        // "-bcc:", "-sendto:"
constexpr int kScopeNameMax = 131;      // scope and view names of "-scope:"
constexpr int kShortViewNameMax = 63;   // "-v"
constexpr int kUnidTextLength = 32;     // the argument after "-scope:unid"
constexpr int kChildSlots = 10;

// Milliseconds between passes.
constexpr DWORD kIdleDelayMs = 1000;

// The task's own state between passes.
struct AddInTaskState {
  DHANDLE StatusLine = 0;       // the task's "Plenthorn" status line
  WORD MultiProcess = 0;        // ZELKMultiProcess at start, then the settings block's value per pass
  bool OneShot = false;         // the command line named exactly one target
  bool TitleGiven = false;      // the process title came from the command line
  int NextFileIndex = 0;        // argument after the last action option; 0 when none
  char FileName[kFileNameSize] = {};  // the file of a one-shot task or of the current pass
  DHANDLE Children[kChildSlots] = {};  // child processes of a manager
  const char* ChildNames[kChildSlots] = {};  // each child's mail box or file
  int ChildCount = 0;
  bool FileFailed = false;      // a batch file did not open, its run failed, a document or output failed, or a pass threw
  bool Stopped = false;         // a stop request ended a batch before its end
  bool Ended = false;           // an exception ended a batch before its end
  int ArgCount = 0;             // the task's arguments, argument 0 the program itself
  char** Args = nullptr;
};

// Statuses of the command-line reader besides 0.
constexpr STATUS kCommandLineRefused = 1;  // a line was logged; the task shuts down

// An argument that looks like an option and is none ("-bogusoption") is
// refused before any option takes effect: ignored, it would leave the task
// in its default journaling loop. The argument after a scope word is its
// value and may begin with '-'. Returns 0, or kCommandLineRefused after the
// line "ZKJrnProc: unknown option '...'".
STATUS RefuseUnknownOptions(int argc, char* argv[]);

// Reads arguments 1 to argc-1 into the job and the task state, logging each
// choice the way the task reports it. Returns 0, or kCommandLineRefused
// after an error line (no pass may run then). settings is the process's
// block ("-jrn:" writes into it); it may be null.
STATUS ReadCommandLine(AddInTaskState* task, ZelkJobContext* job, ZelkSettings* settings, int argc,
                       char* argv[]);

// The process title a file argument gives (see the title rule in
// command_line.cpp); title keeps its text when the argument yields nothing.
void DeriveProcessTitle(const char* argument, char* title, int capacity);

// The output path of a one-shot export: directory (ending in a separator)
// plus the argument's file name, its ending replaced by ".mbox" (format 0)
// or ".log" (format 1). Returns false when the result would pass
// kFileNameMax bytes (path then empty). path must hold kFileNameSize bytes.
bool BuildExportPath(const char* directory, const char* argument, int format, char* path);

// The process name of a job mode ("Journal process" and so on).
const char* ProcessName(WORD jobMode);

// One pass of the job runner over name; a name of 4 characters or fewer
// stands for the journaling database in the monitor and journal modes.
STATUS run_job(ZelkJobContext* job, const char* name);

// The task's entry, called once by the add-in host.
extern "C" STATUS AddInMain(HMODULE module, int argc, char* argv[]);

// A note a pass collected but could not open: passed over. One gone since
// (delivered or deleted) is logged only above debug level 1; any other
// status once per note per task, by path and note ID.
void LogUnopenedNote(const char* path, const char* safePath, NOTEID id, STATUS status);
