// The task record of this process: status lines, the stop request, stop
// tests and idle delays, and the hosted task's start and end.
#include "nnotes/addin.h"

#include "addin_internal.h"
#include "nnotes/handles.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/osfile.h"
#include "nnotes/osproc.h"
#include "nnotes/status.h"
#include "task_clock.h"
#include "nnotes/textutil.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The stop request and the descriptor that wakes a waiting idle delay. Both
// are lock-free atomics so a signal handler may touch them.
std::atomic<int> gStopRequested{0};
// Stays -1 until WakeFd makes the pipe. A request that finds -1 here writes no byte, yet is not
// lost: WaitForStop calls WakeFd before it first tests the flag, and RequestTaskStop sets the flag
// before it loads this descriptor, so at least one side sees the other.
std::atomic<int> gWakeWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Bounds TaskRecord::delays only; delayCount goes on counting. After 1200 delays the deque holds
// the last 1000 and the count is 1200.
constexpr std::size_t kKeptDelays = 1000;

// One status line. text is what shows now, and history holds the texts it replaced, oldest first
// and at most STATUSHISTORY of them; the current text is not in history.
struct Line {
  DHANDLE handle = NULLHANDLE;
  std::string name;
  std::string text;
  std::deque<std::string> history;
};

struct LineToken {};  // what the handle registry holds for a status line

// State of the one task of this process, guarded by lock. The mutex is not recursive, so the
// helpers that take a TaskRecord& expect the caller to hold it and must not lock again. Hooks are
// copied out under the lock and called after it is released.
struct TaskRecord {
  std::mutex lock;
  bool started = false;
  bool hosted = false;
  std::string program;
  std::vector<std::string> args;
  HMODULE module = NULLHANDLE;
  DHANDLE defaultLine = NULLHANDLE;
  std::vector<Line> lines;
  std::deque<DWORD> delays;
  DWORD delayCount = 0;
  DWORD stopTestCount = 0;
  std::function<void(DWORD)> delayHook;
  std::function<void(DWORD)> stopTestHook;
  int wakeReadFd = -1;
};

TaskRecord& Record() {
  // Allocated once and not deleted, so code that still runs while static objects are destroyed
  // finds a usable mutex.
  static TaskRecord* record = new TaskRecord;
  return *record;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Blanks for line ends and other control bytes, cut at the limit on a
// character boundary.
std::string CleanText(std::string text, std::size_t limit) {
  for (char& c : text) {
    // UTF-8 bytes from 0x80 up are negative where char is signed and would compare below 0x20;
    // without the cast they would be blanked too.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  std::vector<char> buffer(limit + 1);
  nn::CopyBounded(buffer.data(), buffer.size(), text);
  // Returning through a C string loses nothing at an embedded zero, since the loop above has
  // already made it a blank.
  return buffer.data();
}

// Adds a line without making it the default and without rewriting the entry; both are left to the
// caller. The push_back may move the vector's elements, so a Line* from FindLine must not be kept
// across this call.
DHANDLE NewLine(TaskRecord& r, const std::string& name) {
  DHANDLE h = NULLHANDLE;
  if (nn::RegisterHandle(nn::HandleKind::StatusLine, std::make_shared<LineToken>(), &h) != NOERROR) {
    return NULLHANDLE;
  }
  Line line;
  line.handle = h;
  line.name = CleanText(name, MAXSTATUSTEXT);
  r.lines.push_back(std::move(line));
  return h;
}

// Sets up the record on first use: the module handle and a default status
// line named after the program, as the host does for a hosted task.
void StartRecord(TaskRecord& r) {
  // Runs its body once per process. EndHostedTask does not reset started, so after it no default
  // line is made again by itself: a caller must create one and choose it with AddInSetDefaults.
  if (r.started) return;
  r.started = true;
  if (r.program.empty()) {
    char path[MAXPATH];
    r.program = OSGetModuleFileName(nullptr, path, sizeof path) == NOERROR ? BaseName(path) : "task";
  }
  nn::RegisterHandle(nn::HandleKind::Module, std::make_shared<LineToken>(), &r.module);
  r.defaultLine = NewLine(r, r.program);
}

Line* FindLine(TaskRecord& r, DHANDLE h) {
  if (h == NULLHANDLE) return nullptr;
  for (Line& line : r.lines) {
    if (line.handle == h) return &line;
  }
  return nullptr;
}

nn::TaskStatusLine Snapshot(const TaskRecord& r, const Line& line) {
  nn::TaskStatusLine out;
  out.name = line.name;
  out.text = line.text;
  out.history.assign(line.history.begin(), line.history.end());
  out.isDefault = line.handle == r.defaultLine;
  return out;
}

// Rewrites the entry of a hosted task after a change; called with the lock.
void EntryChanged(TaskRecord& r) {
  // A failed write is only logged: the change already stands in memory and callers still report
  // success. The log call runs with the record locked.
  if (!r.hosted) return;
  nn::TaskEntry entry;
  entry.pid = OSGetProcessID();
  nn::ProcessStartTime(entry.pid, &entry.startTime);
  entry.parentPid = static_cast<DWORD>(::getppid());
  entry.program = r.program;
  entry.args = r.args;
  for (const Line& line : r.lines) entry.lines.push_back(Snapshot(r, line));
  if (STATUS s = nn::WriteTaskEntry(entry); s != NOERROR) {
    AddInLogMessageText("%s: task entry could not be written", s, r.program.c_str());
  }
}

// Handles the console lines that arrived: "quit" raises the stop request,
// anything else is answered in the log.
void ServeConsole() {
  // Must be called without the record's lock, which it takes itself to copy the program name. The
  // lock is released again before any command is handled.
  std::vector<std::string> commands;
  nn::ReadTaskConsole(&commands);
  if (commands.empty()) return;
  std::string program;
  {
    TaskRecord& r = Record();
    std::lock_guard<std::mutex> g(r.lock);
    program = r.program;
  }
  for (std::string& command : commands) {
    command = CleanText(command, MAXCONSOLECOMMAND);
    // CleanText has already made tabs and line ends blanks, so "\tQUIT " becomes " QUIT " and is
    // trimmed to "QUIT", which matches without regard to case. A line of blanks gives an empty
    // word and is answered as not understood.
    std::size_t b = command.find_first_not_of(' '), e = command.find_last_not_of(' ');
    std::string word = b == std::string::npos ? "" : command.substr(b, e - b + 1);
    if (nn::EqualsNoCase(word, "quit")) {
      nn::RequestTaskStop();
    } else {
      AddInLogMessageText("%s: command not understood: '%s'", NOERROR, program.c_str(), command.c_str());
    }
  }
}

// The read end of the wake pipe, made on first need.
int WakeFd() {
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  if (r.wakeReadFd < 0) {
    int fds[2];
    // Non-blocking at both ends: the drain loop in WaitForStop ends when the pipe is empty, and a
    // signal handler that writes to a full pipe returns at once. On failure the -1 goes to poll,
    // which ignores negative descriptors, so the delay still runs its time.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    r.wakeReadFd = fds[0];
    gWakeWriteFd.store(fds[1]);
  }
  return r.wakeReadFd;
}

bool StopRequested() { return gStopRequested.load() != 0; }

// A real wait of ms task milliseconds that a stop request or a console
// line ends early.
void WaitForStop(DWORD ms) {
  int wake = WakeFd();
  DWORD total = nn::ScaledWaitMs(ms);
  DWORD begin = nn::RealTicks();
  while (!StopRequested()) {
    // Unsigned subtraction stays right when the tick counter wraps: from 4294967280 to 16 gives
    // 32. Spent time is taken afresh on each pass, so console lines served on the way do not
    // lengthen the delay.
    DWORD spent = nn::RealTicks() - begin;
    if (spent >= total) return;
    pollfd fds[2] = {{wake, POLLIN, 0}, {nn::TaskConsoleFd(), POLLIN, 0}};
    int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(total - spent));
    // When a signal interrupts poll, n is -1 and revents means nothing; the loop then goes round
    // and tests the flag again.
    if (n > 0 && (fds[1].revents & POLLIN)) ServeConsole();
    // The wake pipe is only drained; the request itself is the flag.
    if (n > 0 && (fds[0].revents & POLLIN)) {
      char drain[64];
      while (::read(wake, drain, sizeof drain) > 0) {
      }
    }
  }
}

} // namespace

void AddInQueryDefaults(HMODULE* module, DHANDLE* statusLine) {
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  StartRecord(r);
  if (module) *module = r.module;
  if (statusLine) *statusLine = r.defaultLine;
}

STATUS AddInSetDefaults(HMODULE module, DHANDLE statusLine) {
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  StartRecord(r);
  // The module must be the record's own. NULLHANDLE is accepted as the line and means no default,
  // after which AddInSetStatusText returns kInvalidHandle.
  if (module != r.module || (statusLine != NULLHANDLE && FindLine(r, statusLine) == nullptr)) {
    return nnstatus::kInvalidHandle;
  }
  r.defaultLine = statusLine;
  EntryChanged(r);
  return NOERROR;
}

DHANDLE AddInCreateStatusLine(const char* name) {
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  StartRecord(r);
  DHANDLE h = NewLine(r, name ? name : "");
  if (h != NULLHANDLE) EntryChanged(r);
  return h;
}

STATUS AddInDeleteStatusLine(DHANDLE statusLine) {
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  StartRecord(r);
  if (FindLine(r, statusLine) == nullptr) return nnstatus::kInvalidHandle;
  nn::ReleaseHandle(statusLine, nn::HandleKind::StatusLine);
  std::erase_if(r.lines, [&](const Line& l) { return l.handle == statusLine; });
  // No other line is promoted in its place; status texts are refused until AddInSetDefaults names
  // one.
  if (r.defaultLine == statusLine) r.defaultLine = NULLHANDLE;
  EntryChanged(r);
  return NOERROR;
}

STATUS AddInSetStatusText(const char* format, ...) {
  std::string text;
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args just to measure, so the second pass needs its own copy. The
    // length excludes the terminator, hence the extra byte: "abc" measures 3 and needs 4. A null
    // format or an empty result leaves text empty, which clears the line.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
      std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
      std::vsnprintf(buffer.data(), buffer.size(), format, again);
      text.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
  }
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  StartRecord(r);
  Line* line = FindLine(r, r.defaultLine);
  if (line == nullptr) return nnstatus::kInvalidHandle;
  text = CleanText(std::move(text), MAXSTATUSTEXT);
  // An unchanged text adds no history and does not rewrite the entry, so a task may set the same
  // status repeatedly at little cost.
  if (text == line->text) return NOERROR;
  // An empty text is not kept as history. Setting "A", "B", "" and "C" in turn leaves "C" showing
  // and the history "A", "B".
  if (!line->text.empty()) {
    line->history.push_back(line->text);
    if (line->history.size() > STATUSHISTORY) line->history.pop_front();
  }
  line->text = std::move(text);
  EntryChanged(r);
  return NOERROR;
}

BOOL AddInShouldTerminate() {
  std::function<void(DWORD)> hook;
  DWORD count;
  {
    TaskRecord& r = Record();
    std::lock_guard<std::mutex> g(r.lock);
    count = ++r.stopTestCount;
    hook = r.stopTestHook;
  }
  // Called without the lock, so the hook may use the record's functions. It runs before the flag
  // is read, so a stop it requests is reported by this same call.
  if (hook) hook(count);
  ServeConsole();
  return StopRequested() ? TRUE : FALSE;
}

BOOL AddInIdleDelay(DWORD ms) {
  std::function<void(DWORD)> hook;
  DWORD count;
  {
    TaskRecord& r = Record();
    std::lock_guard<std::mutex> g(r.lock);
    count = ++r.delayCount;
    r.delays.push_back(ms);
    if (r.delays.size() > kKeptDelays) r.delays.pop_front();
    hook = r.delayHook;
  }
  // The delay is already recorded at this point, but with a stop pending neither the hook runs nor
  // the manual clock moves.
  if (StopRequested()) return TRUE;
  if (nn::ManualTaskClockOn()) {
    // The manual clock moves by the delay at once; the hook sees it moved.
    nn::AdvanceTaskClock(ms);
    if (hook) hook(count);
    ServeConsole();
    return StopRequested() ? TRUE : FALSE;
  }
  if (hook) hook(count);
  ServeConsole();
  WaitForStop(ms);
  return StopRequested() ? TRUE : FALSE;
}

namespace nn {

void RequestTaskStop() {
  // The flag goes first, so a waiter woken by the byte finds it set. Nothing clears it: a request
  // lasts until the process ends. Only atomics and write are used here because a signal handler
  // may call this, so no lock, allocation or logging may be added.
  gStopRequested.store(1);
  int fd = gWakeWriteFd.load();
  if (fd >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe already wakes the waiter
    (void)ignored;
  }
}

std::vector<TaskStatusLine> TaskStatusLines() {
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  StartRecord(r);
  std::vector<TaskStatusLine> out;
  for (const Line& line : r.lines) out.push_back(Snapshot(r, line));
  return out;
}

std::vector<DWORD> IdleDelays() {
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  return std::vector<DWORD>(r.delays.begin(), r.delays.end());
}

void SetIdleDelayHook(std::function<void(DWORD)> hook) {
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  // An empty function turns the hook off. A delay that copied the old hook before this call may
  // still run it afterwards.
  r.delayHook = std::move(hook);
}

void SetStopTestHook(std::function<void(DWORD)> hook) {
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  r.stopTestHook = std::move(hook);
}

STATUS StartHostedTask(int argc, char** argv) {
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  if (r.hosted) return nnstatus::kBadArgument;
  // Set before StartRecord, which looks up the module's file name only when program is still empty
  // and names the default line after it.
  if (argc > 0 && argv != nullptr && argv[0] != nullptr) r.program = BaseName(argv[0]);
  r.args.clear();
  for (int i = 1; i < argc && argv != nullptr; ++i) r.args.push_back(argv[i] ? argv[i] : "");
  StartRecord(r);
  // The console is opened before hosted is set and the entry written, so a failure here leaves the
  // task unhosted with no entry.
  if (STATUS s = OpenTaskConsole(); s != NOERROR) return s;
  r.hosted = true;
  EntryChanged(r);
  return NOERROR;
}

void EndHostedTask() {
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  // Status lines are released even when the task was not hosted, since AddIn calls create them in
  // any process.
  for (const Line& line : r.lines) ReleaseHandle(line.handle, HandleKind::StatusLine);
  r.lines.clear();
  r.defaultLine = NULLHANDLE;
  if (!r.hosted) return;
  r.hosted = false;
  RemoveTaskEntry();
  CloseTaskConsole();
}

bool InHostedTask() {
  TaskRecord& r = Record();
  std::lock_guard<std::mutex> g(r.lock);
  return r.hosted;
}

} // namespace nn
