// The server log: log.txt in the data directory plus its console echo on
// standard error. Both speak UTF-8, the character set of this platform's
// consoles and files: the LMBCS text callers give is translated.
#include "nnotes/log.h"

#include "ini_internal.h"
#include "nls_internal.h"
#include "nnotes/ini.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include <unicode/utf8.h>

namespace {

struct LogState {
  std::mutex lock;
  bool capturing = false;
  bool echo = true;
  bool file = true;  // lines go to log.txt; off for a tool told of no data directory
  std::string captured;
  std::string capturedSnapshot;
  std::string hostMessages;
  std::string hostSnapshot;
  HostMessageRoutine host = nullptr;
  // log.txt, kept open while the path names the same file.
  std::string logPath;
  int logFd = -1;
  dev_t logDevice = 0;
  ino_t logInode = 0;
};

// The calling thread's write group: how deeply groups are open, and whether
// a line of the group has looked (with notes.ini's change count then).
struct WriteGroup {
  int depth = 0;
  bool looked = false;
  std::uint64_t iniChanges = 0;
};
thread_local WriteGroup writeGroup;

LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

void CapturingRoutine(const char* text, WORD code) {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.hostMessages += std::to_string(code) + "|" + (text ? text : "") + "\n";
}

// The descriptor of the log file at path, opened for appending: the one
// kept from the last line while path still names that file (not removed,
// renamed away or replaced since), else opened anew. -1 when it cannot be
// opened. Called with the state's lock held.
int LogFile(LogState& s, const std::string& path) {
  struct stat st;
  if (s.logFd >= 0 && s.logPath == path && ::stat(path.c_str(), &st) == 0 && st.st_dev == s.logDevice &&
      st.st_ino == s.logInode)
    return s.logFd;
  if (s.logFd >= 0) ::close(s.logFd);
  s.logFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (s.logFd >= 0 && ::fstat(s.logFd, &st) != 0) {
    ::close(s.logFd);
    s.logFd = -1;
  }
  if (s.logFd < 0) return -1;
  s.logPath = path;
  s.logDevice = st.st_dev;
  s.logInode = st.st_ino;
  return s.logFd;
}

std::string LogPath() {
  char dir[MAXPATH];
  OSGetDataDirectory(dir);
  return std::string(dir) + "/log.txt";
}

// Whether the thread's next line may take the look of its write group, with
// notes.ini's change count now.
bool GroupMayShare(std::uint64_t iniChanges) {
  const WriteGroup& group = writeGroup;
  return group.depth > 0 && group.looked && group.iniChanges == iniChanges;
}

// The descriptor the line goes to: as LogFile finds it at path, the log's
// path found after notes.ini's change count was iniChanges; with an empty
// path (the write group's look may serve), the log kept open, which a line
// of another thread may have opened anew since, never one older than the
// look. Called with the state's lock held.
int LineFile(LogState& s, std::string path, std::uint64_t iniChanges) {
  if (path.empty()) {
    if (s.logFd >= 0) return s.logFd;
    iniChanges = nn::IniChanges();
    path = LogPath();
  }
  const int fd = LogFile(s, path);
  WriteGroup& group = writeGroup;
  if (group.depth > 0) {
    group.looked = fd >= 0;
    group.iniChanges = iniChanges;
  }
  return fd;
}

// The time stamp of a line written at now (UTC, to the second), into
// stamp; its length. Made afresh for each line (far less than the line's
// write costs): a stamp kept from line to line would make what a line does
// follow the clock, and so would a fuzz target's coverage.
std::size_t Stamp(std::time_t now, char (&stamp)[32]) {
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  return std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
}

// The status text a line gets after ": ", at most.
constexpr std::size_t kStatusText = 512;

// Writes line (one line's text, without its time stamp and line end).
void WriteLine(std::string_view line) {
  const std::uint64_t iniChanges = nn::IniChanges();
  const std::string path = GroupMayShare(iniChanges) ? std::string() : LogPath();
  char stamp[32];
  const std::size_t stampLength = Stamp(std::time(nullptr), stamp);
  // The entry as it goes to the file: stamp, two blanks, the line, a line
  // end. The line is whole: its text is cut in the caller's set, and its
  // UTF-8 may be longer.
  std::string entry;
  entry.reserve(stampLength + 2 + line.size() + 1);
  entry.append(stamp, stampLength).append("  ").append(line).push_back('\n');

  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // One write per line on a descriptor opened for appending: lines of
  // several processes (a manager and its children) never interleave.
  int fd = s.file ? LineFile(s, path, iniChanges) : -1;
  if (fd >= 0) {
    ssize_t written = ::write(fd, entry.data(), entry.size());
    (void)written;  // the log has nowhere to report its own failure
  }
  // The console echo: standard error, as a diagnostic, so that a tool's
  // result on standard output never holds log lines.
  if (s.echo) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  if (s.capturing) s.captured.append(line).push_back('\n');
}

// Whether text is well-formed UTF-8.
bool IsUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// A line's text in UTF-8. Callers give LMBCS, the platform's own set; text
// that already reads as UTF-8 is kept as it is, since callers that blank
// the control characters of note text translate it first, and LMBCS text
// with bytes above 0x7F is almost never well-formed UTF-8.
std::string LineInUtf8(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  return nn::LmbcsToUtf8(text);
}

} // namespace

void AddInLogMessageText(const char* format, DWORD wideStatus, ...) {
  const auto status = static_cast<STATUS>(wideStatus);
  // The formatted text (up to its first NUL), cut to MAXLOGLINE - 1 bytes
  // between characters, then ": " and the status's text.
  std::string line;
  if (format != nullptr) {
    va_list args;
    va_start(args, wideStatus);
    va_list again;
    va_copy(again, args);
    char text[MAXLOGLINE];
    text[0] = '\0';
    const int full = std::vsnprintf(text, sizeof text, format, args);
    if (full < static_cast<int>(sizeof text)) {
      line.assign(text);
    } else {
      // A cut at the room could part a character, and half a UTF-8
      // character would make the whole line read as LMBCS: the text is
      // made whole and cut on a character of the set it reads in.
      line.assign(static_cast<std::size_t>(full) + 1, '\0');
      std::vsnprintf(line.data(), line.size(), format, again);
      line.resize(std::strlen(line.c_str()));
      const std::size_t room = MAXLOGLINE - 1;
      line.resize(IsUtf8(line) ? nn::nls::Utf8Cut(line, room) : nn::nls::LmbcsCut(line, room));
    }
    va_end(again);
    va_end(args);
  }
  if (status != NOERROR) {
    char statusText[kStatusText];
    OSLoadString(NULLHANDLE, status, statusText, sizeof statusText);
    line.append(": ").append(statusText, strnlen(statusText, sizeof statusText - 1));
  }
  std::string text = LineInUtf8(line);
  // A line never breaks the log's one-line-per-entry shape.
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  WriteLine(text);
}

void* OSGetHostRoutine(WORD selector) {
  if (selector != HOST_ROUTINE_MESSAGE) return nullptr;
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return reinterpret_cast<void*>(s.host);
}

namespace nn {
void InstallHostMessageRoutine(HostMessageRoutine routine) {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.host = routine;
}

void InstallCapturingHostRoutine() { InstallHostMessageRoutine(&CapturingRoutine); }

void StartLogCapture() {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.capturing = true;
  s.captured.clear();
  s.hostMessages.clear();
}

void StopLogCapture() {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.capturing = false;
}

const char* CapturedLog() {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.capturedSnapshot = s.captured;
  return s.capturedSnapshot.c_str();
}

const char* CapturedHostMessages() {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.hostSnapshot = s.hostMessages;
  return s.hostSnapshot.c_str();
}

void SetLogEcho(bool on) {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.echo = on;
}

void SetLogFile(bool on) {
  LogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.file = on;
}

void BeginLogWriteGroup() { ++writeGroup.depth; }

void EndLogWriteGroup() {
  WriteGroup& group = writeGroup;
  if (group.depth == 0) return;
  if (--group.depth == 0) group.looked = false;
}

int PauseLogWriteGroup() {
  WriteGroup& group = writeGroup;
  const int depth = group.depth;
  group.depth = 0;
  group.looked = false;
  return depth;
}

void ResumeLogWriteGroup(int depth) {
  WriteGroup& group = writeGroup;
  group.depth = depth < 0 ? 0 : depth;
  group.looked = false;
}
} // namespace nn
