// The task clock: the wait scale from NN_CLOCK_SCALE and the manual clock
// in-process tests drive.
#include "task_clock.h"

#include "nnotes/log.h"
#include "nnotes/osproc.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

// Keeps two separate means of speeding up task time. The scale, read from the environment once,
// divides the length of waits; the manual clock replaces clock readings with a real base taken at
// switch-on plus the milliseconds advanced since. Its state is shared under one lock, and the
// reading functions return false until UseManualTaskClock has run.
constexpr DWORD kMaxScale = 1000;

struct ManualClock {
  std::mutex lock;
  bool on = false;
  long long baseRealtimeMs = 0;
  DWORD baseTicks = 0;
  long long advancedMs = 0;
};

ManualClock& Manual() {
  static ManualClock* clock = new ManualClock;
  return *clock;
}

long long NowMs(clockid_t id) {
  timespec ts{};
  ::clock_gettime(id, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

DWORD ReadScale() {
  const char* text = std::getenv("NN_CLOCK_SCALE");
  if (text == nullptr || *text == '\0') return 1;
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // The whole text must be a number: "10x" stops at the x and is refused, as are 0 and 1001.
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > static_cast<long>(kMaxScale)) {
    AddInLogMessageText("Clock scale NN_CLOCK_SCALE='%.40s' is not a number from 1 to 1000; using 1",
                        NOERROR, text);
    return 1;
  }
  return static_cast<DWORD>(value);
}

} // namespace

namespace nn {

DWORD TaskClockScale() {
  // Read once per process: the environment does not change under a task.
  static std::once_flag once;
  static DWORD scale = 1;
  std::call_once(once, [] { scale = ReadScale(); });
  return scale;
}

DWORD ScaledWaitMs(DWORD ms) {
  DWORD scale = TaskClockScale();
  // Rounds up, so a wait above zero never becomes zero: at scale 10, 25 ms gives 34 / 10 = 3 and 1
  // ms gives 1. The sum is made in 64 bits because a wait near the DWORD maximum would wrap.
  return static_cast<DWORD>((static_cast<unsigned long long>(ms) + scale - 1) / scale);
}

void UseManualTaskClock() {
  ManualClock& m = Manual();
  std::lock_guard<std::mutex> g(m.lock);
  // A repeated call keeps the base and the time already advanced; taking them anew could move the
  // clock backwards.
  if (m.on) return;
  m.baseRealtimeMs = NowMs(CLOCK_REALTIME);
  m.baseTicks = static_cast<DWORD>(NowMs(CLOCK_MONOTONIC));
  m.advancedMs = 0;
  m.on = true;
}

bool ManualTaskClockOn() {
  ManualClock& m = Manual();
  std::lock_guard<std::mutex> g(m.lock);
  return m.on;
}

void AdvanceTaskClock(DWORD ms) {
  ManualClock& m = Manual();
  std::lock_guard<std::mutex> g(m.lock);
  if (m.on) m.advancedMs += ms;
}

DWORD RealTicks() { return static_cast<DWORD>(NowMs(CLOCK_MONOTONIC)); }

bool ManualClockRealtimeMs(long long* ms) {
  ManualClock& m = Manual();
  std::lock_guard<std::mutex> g(m.lock);
  if (!m.on) return false;
  *ms = m.baseRealtimeMs + m.advancedMs;
  return true;
}

// The sum is cut to a DWORD, so ticks wrap past the maximum: base 4294967290 advanced by 10 reads
// 4.
bool ManualClockTicks(DWORD* ticks) {
  ManualClock& m = Manual();
  std::lock_guard<std::mutex> g(m.lock);
  if (!m.on) return false;
  *ticks = static_cast<DWORD>(m.baseTicks + static_cast<unsigned long long>(m.advancedMs));
  return true;
}

} // namespace nn
