// Add-in task services: the task's status lines, the stop test, the idle
// delay and the stop request, and the host's registration of a task.
//
// A program linked with the host's main (library nnaddinhost) runs as a
// hosted task: it has an entry in the data directory's ".tasks/" folder that
// `ndb show tasks` lists, and a console that `ndb tell` writes lines to
// ("quit" raises the stop request). Outside a hosted task (a test, the
// router process that loads the hook) the same calls keep a process-local
// record: no entry, no console, only in-process stop requests, and idle
// delays really wait.
//
// A stop request stays raised: every later stop test answers TRUE and every
// idle delay returns TRUE at once; one raised during a delay ends it at once.
// Idle delays run on the task clock (osproc.h).
#pragma once

#include "nnotes/global.h"

#include <functional>
#include <string>
#include <vector>

// Longest status text in bytes; longer texts are cut on a character
// boundary. Line ends and other control bytes become blanks.
constexpr WORD MAXSTATUSTEXT = 255;
// Longest console command in bytes.
constexpr WORD MAXCONSOLECOMMAND = 255;
// Status texts kept per line besides the current one.
constexpr WORD STATUSHISTORY = 32;

extern "C" {
// Optional, defined by an add-in that has a usage text: the host prints it
// on standard output for a first argument "--help" or "-?" (after a
// leading "=PATH") and exits 0, before the platform starts, so it needs no
// notes.ini.
const char* AddInUsage() __attribute__((weak));
// The task's module handle and its default status line (0 when it has none).
NN_EXPORT void AddInQueryDefaults(HMODULE* module, DHANDLE* statusLine);
// Makes statusLine the default line (0: none). kInvalidHandle for an unknown
// or deleted line; nothing changes then.
NN_EXPORT STATUS AddInSetDefaults(HMODULE module, DHANDLE statusLine);
// A new status line with the given name; 0 on failure.
NN_EXPORT DHANDLE AddInCreateStatusLine(const char* name);
// kInvalidHandle for an unknown or deleted line. Deleting the default line
// leaves the task without one until AddInSetDefaults names another.
NN_EXPORT STATUS AddInDeleteStatusLine(DHANDLE statusLine);
// printf-style text of the default line. kInvalidHandle when the task has
// no default line (nothing changes).
NN_EXPORT STATUS AddInSetStatusText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// TRUE once the task has been asked to stop. Reads pending console lines
// first, so a "quit" sent during a long pass is seen at its next test.
NN_EXPORT BOOL AddInShouldTerminate();
// Waits ms of task time, ending at once on a stop request. TRUE when the
// task must stop.
NN_EXPORT BOOL AddInIdleDelay(DWORD ms);
}

namespace nn {
// Raises the stop request. Async-signal-safe: a signal handler may call it.
NN_EXPORT void RequestTaskStop();

struct TaskStatusLine {
  std::string name;
  std::string text;
  std::vector<std::string> history;  // earlier texts, oldest first
  bool isDefault = false;
};
// The task's status lines in order of creation.
NN_EXPORT std::vector<TaskStatusLine> TaskStatusLines();

// Test hooks. IdleDelays lists the delays asked for (the latest 1000).
// The hooks are called with the running count of idle delays / stop tests
// (1 for the first), so a test can raise the stop request or change
// notes.ini at a chosen point; an empty function removes a hook.
NN_EXPORT std::vector<DWORD> IdleDelays();
NN_EXPORT void SetIdleDelayHook(std::function<void(DWORD count)> hook);
NN_EXPORT void SetStopTestHook(std::function<void(DWORD count)> hook);

// The host's side. StartHostedTask registers the task of this process
// (program path and arguments as AddInMain gets them): its entry in
// ".tasks/", its console and its default status line named after the
// program. EndHostedTask drops the status lines, the entry and the console.
NN_EXPORT STATUS StartHostedTask(int argc, char** argv);
NN_EXPORT void EndHostedTask();
NN_EXPORT bool InHostedTask();

// Tasks of the data directory, as their entries describe them.
struct TaskEntry {
  DWORD pid = 0;
  unsigned long long startTime = 0;  // the process's start, in clock ticks since boot
  DWORD parentPid = 0;
  std::string program;  // base name
  std::vector<std::string> args;
  std::vector<TaskStatusLine> lines;
};
// The live tasks, parents before their children, then by start. Entries of
// processes that have ended are removed; garbled ones are removed with a
// log line.
NN_EXPORT STATUS ListTasks(std::vector<TaskEntry>* tasks);
// Sends a console line to every live task whose program base name (without
// regard to case) or pid is target, parents first. *told gets the count;
// kNotFound when none matched, kBadArgument for an empty command or one over
// MAXCONSOLECOMMAND bytes. Control bytes are sent as blanks.
NN_EXPORT STATUS TellTasks(const char* target, const char* command, DWORD* told);
} // namespace nn

// Defined by the add-in program; the host's main calls it once with the
// task's module handle and its arguments (argv[0] the program itself).
extern "C" STATUS AddInMain(HMODULE module, int argc, char* argv[]);
