// The test add-in: a real server task (linked with the add-in host) that
// does what its arguments say, in order.
//
//   status TEXT        set the default status line's text
//   chain              install SIGTERM/SIGINT handlers over the host's that
//                      keep the previous action and call it
//   args FILE          write the arguments AddInMain got, each ended by NUL
//   ini KEY FILE       write the notes.ini value of KEY
//   mutex NAME FILE    own the named mutex (write the wait's result to FILE)
//   children K FILE    start K copies of this program (arguments "status
//                      child idle 1000", or the blank-separated words of the
//                      environment variable NN_CHILD_ARGS); each pass of the idle loop polls them with
//                      0 ms waits and writes "running R ended E" to FILE
//   idle MS            idle loop: passes of AddInIdleDelay(MS) until the
//                      task must stop (ends when every child ended, too)
//   busy MS            a long pass: stop tests every 10 ms for MS real ms,
//                      then log "<program>: busy pass stopped" or "... ended"
//   exit N             end the process at once with exit code N
//   fail | throw       AddInMain returns 1 | throws
//
// The last log line of a task that ran its idle loop is "<program>: Shutdown".
#include "nnotes/nnotes.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct sigaction gPreviousTerm, gPreviousInt;

// As an add-in's own handler does: note the signal, then hand it on.
void ChainingHandler(int sig) {
  const struct sigaction& previous = sig == SIGTERM ? gPreviousTerm : gPreviousInt;
  if (previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL) previous.sa_handler(sig);
}

void WriteFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
  }
}

std::string WaitWord(DWORD result) {
  switch (result) {
    case OS_WAIT_ACQUIRED: return "acquired";
    case OS_WAIT_TIMEOUT: return "timeout";
    case OS_WAIT_ABANDONED: return "abandoned";
    default: return "status " + std::to_string(result);
  }
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

extern "C" STATUS AddInMain(HMODULE, int argc, char* argv[]) {
  std::string program = BaseName(argv[0]);
  std::vector<DHANDLE> children;
  std::string childReport;
  for (int i = 1; i < argc; ++i) {
    std::string cmd = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (cmd == "status") {
      AddInSetStatusText("%s", next().c_str());
    } else if (cmd == "chain") {
      struct sigaction sa{};
      sa.sa_handler = ChainingHandler;
      sigemptyset(&sa.sa_mask);
      ::sigaction(SIGTERM, &sa, &gPreviousTerm);
      ::sigaction(SIGINT, &sa, &gPreviousInt);
    } else if (cmd == "args") {
      std::string text;
      for (int k = 0; k < argc; ++k) text += std::string(argv[k]) + '\0';
      WriteFile(next(), text);
    } else if (cmd == "ini") {
      std::string key = next();
      char value[MAXENVVALUE] = "";
      OSGetEnvironmentString(key.c_str(), value, sizeof value);
      WriteFile(next(), value);
    } else if (cmd == "mutex") {
      std::string name = next();
      DHANDLE h = NULLHANDLE;
      STATUS s = OSNamedMutexOpen(name.c_str(), &h, nullptr);
      WriteFile(next(), s != NOERROR ? "open " + std::to_string(s) : WaitWord(OSNamedMutexWait(h, 600000)));
    } else if (cmd == "children") {
      int k = std::atoi(next().c_str());
      childReport = next();
      char self[MAXPATH];
      OSGetModuleFileName(nullptr, self, sizeof self);
      std::vector<std::string> words = {argv[0]};
      const char* given = std::getenv("NN_CHILD_ARGS");
      std::istringstream in(given ? given : "status child idle 1000");
      for (std::string w; in >> w;) words.push_back(w);
      std::vector<const char*> childArgs;
      for (const std::string& w : words) childArgs.push_back(w.c_str());
      childArgs.push_back(nullptr);
      for (int c = 0; c < k; ++c) {
        DHANDLE h = NULLHANDLE;
        if (OSProcessStart(self, childArgs.data(), &h) == NOERROR) children.push_back(h);
      }
    } else if (cmd == "idle") {
      DWORD ms = static_cast<DWORD>(std::strtoul(next().c_str(), nullptr, 10));
      while (!AddInShouldTerminate()) {
        if (!children.empty()) {
          int running = 0, ended = 0;
          for (DHANDLE h : children) {
            WORD state = OS_PROCESS_RUNNING;
            OSProcessWait(h, 0, &state, nullptr);
            (state == OS_PROCESS_RUNNING ? running : ended) += 1;
          }
          WriteFile(childReport, "running " + std::to_string(running) + " ended " + std::to_string(ended));
          if (running == 0) break;
        }
        if (AddInIdleDelay(ms)) break;
      }
      AddInLogMessageText("%s: Shutdown", NOERROR, program.c_str());
    } else if (cmd == "busy") {
      long ms = std::strtol(next().c_str(), nullptr, 10);
      bool stopped = false;
      for (long spent = 0; spent < ms && !stopped; spent += 10) {
        stopped = AddInShouldTerminate();
        if (!stopped) ::usleep(10000);
      }
      AddInLogMessageText("%s: busy pass %s", NOERROR, program.c_str(), stopped ? "stopped" : "ended");
    } else if (cmd == "exit") {
      std::exit(std::atoi(next().c_str()));
    } else if (cmd == "fail") {
      return 1;
    } else if (cmd == "throw") {
      throw std::runtime_error("thrown on request");
    }
  }
  for (DHANDLE h : children) OSProcessClose(h);
  return NOERROR;
}
