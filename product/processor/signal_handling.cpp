// Signal handling of the product's processes (see signal_handling.h).
#include "processor/signal_handling.h"

#include <csignal>
#include <cstring>
#include <mutex>

namespace {

// The signals in the order they are installed, with the level each needs.
struct HandledSignal {
  int Number;
  int MinimumLevel;
};
constexpr HandledSignal kHandledSignals[] = {
    {SIGABRT, 1}, {SIGFPE, 1}, {SIGILL, 1}, {SIGINT, 1}, {SIGSEGV, 2}, {SIGTERM, 1},
};

// The action each signal had before OnSignal took it. Written only while
// installing (before the handler can run for that signal) and read by the
// handler, so the handler takes no lock.
struct sigaction g_previous[NSIG];
volatile sig_atomic_t g_saved[NSIG];
std::mutex g_installLock;

void PassOn(int signalNumber, siginfo_t* info, void* context) {
  if (signalNumber <= 0 || signalNumber >= NSIG) return;
  struct sigaction previous {};
  if (g_saved[signalNumber]) {
    previous = g_previous[signalNumber];
  } else {
    previous.sa_handler = SIG_DFL;
  }
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction == nullptr) return;
    siginfo_t local {};
    if (info == nullptr) {
      local.si_signo = signalNumber;
      info = &local;
    }
    previous.sa_sigaction(signalNumber, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler == SIG_DFL || previous.sa_handler == nullptr) {
    // The process ends (or stops) as it would have without us: the default
    // action goes back in place and the signal is raised again. Inside the
    // handler the signal is blocked, so it is delivered when the handler
    // returns; a fault signal from a real fault therefore ends the process
    // rather than repeating the faulting instruction under this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    raise(signalNumber);
    return;
  }
  previous.sa_handler(signalNumber);
}

void Trampoline(int signalNumber, siginfo_t* info, void* context) { PassOn(signalNumber, info, context); }

bool OnTrampoline(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &Trampoline;
}

} // namespace

void OnSignal(int signalNumber) { PassOn(signalNumber, nullptr, nullptr); }

bool SignalOnProductHandler(int signalNumber) {
  struct sigaction current {};
  if (sigaction(signalNumber, nullptr, &current) != 0) return false;
  return OnTrampoline(current);
}

int InstallSignalHandlers(int level) {
  if (level <= 0) return 0;
  std::lock_guard<std::mutex> guard(g_installLock);
  int installed = 0;
  for (const HandledSignal& s : kHandledSignals) {
    if (level < s.MinimumLevel) continue;
    struct sigaction current {};
    if (sigaction(s.Number, nullptr, &current) != 0 || OnTrampoline(current)) continue;
    g_previous[s.Number] = current;
    g_saved[s.Number] = 1;
    struct sigaction action {};
    action.sa_sigaction = &Trampoline;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(s.Number, &action, nullptr) == 0) ++installed;
  }
  return installed;
}

void RestoreSignalHandlers() {
  std::lock_guard<std::mutex> guard(g_installLock);
  for (const HandledSignal& s : kHandledSignals) {
    if (!g_saved[s.Number]) continue;
    struct sigaction current {};
    if (sigaction(s.Number, nullptr, &current) == 0 && OnTrampoline(current)) {
      sigaction(s.Number, &g_previous[s.Number], nullptr);
    }
    g_saved[s.Number] = 0;
  }
}
