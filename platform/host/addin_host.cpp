// The add-in host: the `main` of every add-in program (library nnaddinhost).
//
// It starts the platform from notes.ini (a leading "=PATH" argument, which
// the add-in never sees, else NOTESINI, else ./notes.ini), exports the
// notes.ini it found so child processes read the same one, registers the
// task with a default status line named after the program, turns SIGTERM
// and SIGINT into stop requests, calls AddInMain, and drops the task's
// status lines and entry at the end.
//
// "--help" or "-?" as the first argument prints the add-in's usage text
// (AddInUsage) and exits 0 without starting anything (1 when standard
// output cannot take it).
//
// Exit status: 0 when AddInMain returned 0; 2 when it returned 265 (its
// command line was refused) or the platform did not start; 1 when it
// returned anything else or an exception escaped it (logged); 1 also when
// memory ran out before or after it (a line on standard error).
#include "nnotes/addin.h"
#include "nnotes/nnotes.h"
#include "nnotes/tool_output.h"

#include <signal.h>
#include <stdlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitNoPlatform = 2;  // also a refused command line

// A plain handler: a handler installed over it that keeps and calls the
// previous action reaches it, so the task still stops.
void OnStopSignal(int) { nn::RequestTaskStop(); }

bool InstallSignalHandlers() {
  struct sigaction stop{};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // A console reader that went away must not end the task.
  return ::sigaction(SIGTERM, &stop, nullptr) == 0 && ::sigaction(SIGINT, &stop, nullptr) == 0 &&
         ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

bool AsksForHelp(int argc, char** argv) {
  int first = argc > 1 && argv[1] != nullptr && argv[1][0] == '=' ? 2 : 1;
  if (first >= argc || argv[first] == nullptr) return false;
  const std::string arg = argv[first];
  return arg == "--help" || arg == "-?";
}

int ExitStatus(STATUS returned) {
  if (returned == NOERROR) return 0;
  return returned == nnstatus::kBadArgument ? kExitNoPlatform : kExitFailed;
}

std::string BaseName(const char* path) {
  std::string p = path ? path : "";
  std::size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

} // namespace

// The host; main runs it.
static int Run(int argc, char** argv) {
  std::string program = BaseName(argc > 0 ? argv[0] : "addin");
  if (AddInUsage != nullptr && AsksForHelp(argc, argv)) {
    // The text is the result: one that cannot be written fails the run, as
    // it does in every tool. (The check at exit reads the name then.)
    static const std::string checked = program;
    nn::CheckStandardOutputAtExit(checked.c_str());
    std::fputs(AddInUsage(), stdout);
    return 0;
  }
  // The platform names the notes.ini it could not take and why.
  if (NotesInitExtended(argc, argv) != NOERROR) return kExitNoPlatform;
  std::vector<char*> args(argv, argv + argc);
  if (args.size() > 1 && args[1] != nullptr && args[1][0] == '=') args.erase(args.begin() + 1);
  char full[PATH_MAX];
  if (::realpath(nn::IniPath(), full) != nullptr) ::setenv("NOTESINI", full, 1);
  if (!InstallSignalHandlers()) {
    std::fprintf(stderr, "%s: the platform could not start: signal handlers\n", program.c_str());
    NotesTerm();
    return kExitNoPlatform;
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  if (STATUS s = nn::StartHostedTask(count, args.data()); s != NOERROR) {
    AddInLogMessageText("%s: the task could not be registered", s, program.c_str());
    NotesTerm();
    return kExitNoPlatform;
  }
  HMODULE module = NULLHANDLE;
  AddInQueryDefaults(&module, nullptr);
  int rc = kExitFailed;
  try {
    rc = ExitStatus(AddInMain(module, count, args.data()));
  } catch (const std::exception& e) {
    AddInLogMessageText("%s: task ended by an exception: %s", NOERROR, program.c_str(), e.what());
  } catch (...) {
    AddInLogMessageText("%s: task ended by an exception", NOERROR, program.c_str());
  }
  nn::EndHostedTask();
  NotesTerm();
  return rc;
}

int main(int argc, char** argv) {
  const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  const char* program = argc == 0 ? "addin" : slash != nullptr ? slash + 1 : argv[0];
  return nn::RunCatchingNoMemory(program, [&] { return Run(argc, argv); });
}
