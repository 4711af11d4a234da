// The server log, the host's message routine and their capture for tests.
//
// AddInLogMessageText writes the caller's text (callers add their own
// "label: " prefix); a non-zero status appends ": " and the status text.
// Lines go to log.txt in the data directory and, as the console echo, to
// standard error (standard output carries only a program's result), in
// UTF-8: text given in LMBCS is translated, text that already reads as
// UTF-8 is kept.
#pragma once

#include "nnotes/global.h"

// Longest log line; longer texts are cut.
constexpr WORD MAXLOGLINE = 4096;

// The host message routine: shows text to the user with a message code.
using HostMessageRoutine = void (*)(const char* text, WORD code);

// Selector of the host message routine in OSGetHostRoutine.
constexpr WORD HOST_ROUTINE_MESSAGE = 3;

extern "C" {
// printf-style text; a status of 0 adds nothing. The status is taken at
// its promoted width: the variable arguments that follow it are read with
// va_start, which needs a last named parameter that promotion leaves alone.
NN_EXPORT void AddInLogMessageText(const char* format, DWORD status, ...)
    __attribute__((format(printf, 1, 3)));
// The host routine for a selector, or null when the host installed none.
NN_EXPORT void* OSGetHostRoutine(WORD selector);
}

namespace nn {
// A program or test installs the host's message routine (null removes it).
NN_EXPORT void InstallHostMessageRoutine(HostMessageRoutine routine);

// Capture: while on, log lines and host messages are also kept in memory.
NN_EXPORT void StartLogCapture();
NN_EXPORT void StopLogCapture();
// Captured lines so far, joined by '\n' (each line ends in '\n').
NN_EXPORT const char* CapturedLog();
// Host messages that reached the installed capture routine (see
// InstallCapturingHostRoutine), as "code|text\n" lines.
NN_EXPORT const char* CapturedHostMessages();
// Installs a host routine that records into CapturedHostMessages.
NN_EXPORT void InstallCapturingHostRoutine();
// Turns the console echo (standard error) off or on.
NN_EXPORT void SetLogEcho(bool on);
// Turns the writing of log.txt off or on: a program that runs without a
// data directory keeps its lines to its echo and capture, and writes no
// log.txt where it happens to run.
NN_EXPORT void SetLogFile(bool on);

// A write group: while one is open on a thread, that thread's lines share
// one look at where the log is. The group's first line finds the data
// directory in notes.ini and checks that log.txt there is still the file
// kept open, as every line does; the later ones go to that file without
// looking again (or to the one a line of another thread opened anew since),
// unless this process has written notes.ini or set its path since. Groups nest;
// the outermost one's end ends the sharing. Lines of other threads are not
// affected. A pause (host code called from inside a group) lifts the group
// until it ends: the host's own lines look as outside one, and the group's
// next line looks again.
NN_EXPORT void BeginLogWriteGroup();
NN_EXPORT void EndLogWriteGroup();
// Lifts the thread's groups; the depth to give back to ResumeLogWriteGroup.
NN_EXPORT int PauseLogWriteGroup();
NN_EXPORT void ResumeLogWriteGroup(int depth);
// A write group for the lifetime of the object.
class LogWriteGroup {
 public:
  LogWriteGroup() { BeginLogWriteGroup(); }
  ~LogWriteGroup() { EndLogWriteGroup(); }
  LogWriteGroup(const LogWriteGroup&) = delete;
  LogWriteGroup& operator=(const LogWriteGroup&) = delete;
};
// A pause of the thread's write groups for the lifetime of the object.
class LogWriteGroupPause {
 public:
  LogWriteGroupPause() : depth_(PauseLogWriteGroup()) {}
  ~LogWriteGroupPause() { ResumeLogWriteGroup(depth_); }
  LogWriteGroupPause(const LogWriteGroupPause&) = delete;
  LogWriteGroupPause& operator=(const LogWriteGroupPause&) = delete;

 private:
  int depth_;
};
} // namespace nn
