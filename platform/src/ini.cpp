// notes.ini: located once, written atomically, and read again whenever the
// file may have changed since the last read (see CachedLines).
#include "nnotes/ini.h"

#include "ini_internal.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// notes.ini keys compare without case (ASCII letters only).
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const {
    std::size_t h = 14695981039346656037ull;
    for (char ch : key) h = (h ^ static_cast<unsigned char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch)) * 1099511628211ull;
    return h;
  }
};
struct KeyEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return nn::EqualsNoCase(a, b); }
};
using KeyIndex = std::unordered_map<std::string, std::size_t, KeyHash, KeyEqual>;

// The lines of the last read, with the file's identity at that time, its
// bytes, and the file kept open to compare them again while its times are
// too recent to vouch for them.
struct IniCache {
  bool valid = false;    // lines, keys and bytes are those of the file at path
  bool settled = false;  // the identity alone vouches for the bytes
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  struct timespec changed = {};
  std::vector<std::string> lines;
  KeyIndex keys;  // each key's first line
  std::string bytes;
  int fd = -1;
};

struct IniState {
  std::mutex lock;
  std::string path;
  std::uint64_t pathChanges = 0;  // counts SetIniPath calls
  IniCache cache;
};

// The calling thread's read group: how deeply groups are open, and whether
// a read of the group has looked at the file (at pathChanges then).
struct ReadGroup {
  int depth = 0;
  bool looked = false;
  std::uint64_t pathChanges = 0;
};
thread_local ReadGroup readGroup;

std::atomic<std::uint64_t> iniChanges{0};  // see nn::IniChanges

IniState& State() {
  static IniState* state = new IniState;
  return *state;
}

// The path in use, found at the first call. Called with the state's lock held.
const std::string& PathLocked(IniState& s) {
  if (s.path.empty()) {
    const char* env = std::getenv("NOTESINI");
    s.path = (env && *env) ? nn::NormalizePath(env) : "./notes.ini";
  }
  return s.path;
}

std::string ResolvePath() {
  IniState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return PathLocked(s);
}

// Index of the line holding key, or -1.
long FindKey(const std::vector<std::string>& lines, std::string_view key) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t eq = lines[i].find('=');
    if (eq == std::string::npos) continue;
    if (nn::EqualsNoCase(std::string_view(lines[i]).substr(0, eq), key)) return static_cast<long>(i);
  }
  return -1;
}

// The first line of each key, as FindKey would find it.
KeyIndex IndexKeys(const std::vector<std::string>& lines) {
  KeyIndex keys;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t eq = lines[i].find('=');
    if (eq != std::string::npos) keys.emplace(lines[i].substr(0, eq), i);
  }
  return keys;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Lines as std::getline gives them, without a carriage return at the end.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// The file's lines (none when it cannot be read).
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return SplitLines(text.str());
}

// Up to limit bytes of the file from its start; false on a read error.
bool ReadAt(int fd, std::size_t limit, std::string* out) {
  out->resize(limit);
  std::size_t got = 0;
  while (got < limit) {
    ssize_t n = ::pread(fd, out->data() + got, limit - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out->resize(got);
  return true;
}

void Forget(IniCache& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  c.valid = false;
  c.settled = false;
  c.lines.clear();
  c.keys.clear();
  c.bytes.clear();
}

// Takes the file's identity (st) and bytes into the cache.
void Keep(IniCache& c, const std::string& path, const struct stat& st, std::string bytes) {
  c.lines = SplitLines(bytes);
  c.keys = IndexKeys(c.lines);
  c.bytes = std::move(bytes);
  c.path = path;
  c.device = st.st_dev;
  c.inode = st.st_ino;
  c.size = st.st_size;
  c.modified = st.st_mtim;
  c.changed = st.st_ctim;
  c.valid = true;
}

bool SameIdentity(const IniCache& c, const std::string& path, const struct stat& st) {
  return c.fd >= 0 && c.path == path && c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
         SameTime(c.modified, st.st_mtim) && SameTime(c.changed, st.st_ctim);
}

// Whether a file whose times are those of st, read at readAt or later,
// shows any later write by a change of those times. A write stamps the
// file with the clock of its tick, which may lag the true time by up to a
// tick (milliseconds); file systems without fractions keep whole seconds
// (two on the coarsest). So a file last modified more than that margin
// before it was read cannot be modified again within the same stamp. One
// modified more recently ("racily clean") has to be compared by its bytes.
bool Settled(const struct stat& st, const struct timespec& readAt) {
  const bool fractions = st.st_mtim.tv_nsec != 0 || st.st_ctim.tv_nsec != 0;
  constexpr std::int64_t kNanos = 1000000000;
  const std::int64_t margin = fractions ? kNanos / 10 : 2 * kNanos;
  auto nanos = [](const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * kNanos + t.tv_nsec; };
  const std::int64_t at = nanos(readAt);
  return nanos(st.st_mtim) + margin < at && nanos(st.st_ctim) + margin < at;
}

struct timespec Now() {
  struct timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// The file's lines, from the last read while the file is unchanged since.
// Reads see every write, by this process or another: a write through
// OSSetEnvironmentVariable renames a new file over the old one (a new
// inode), and an edit in place changes the size or the file's times, unless
// it falls within the clock tick of the previous write. While the file's
// times are that recent (see Settled) its bytes are read again through the
// descriptor kept open and compared with those of the last read; once they
// have settled, a stat per read is all. Within a read group only the
// group's first read looks (see BeginIniReadGroup). Called with the state's
// lock held.
const IniCache& CachedLines(IniState& s, const std::string& path) {
  IniCache& c = s.cache;
  ReadGroup& group = readGroup;
  if (group.depth > 0) {
    // Within a read group, the group's first read looks at the file.
    if (group.looked && group.pathChanges == s.pathChanges) return c;
    group.looked = true;
    group.pathChanges = s.pathChanges;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    Forget(c);
    return c;
  }
  const bool same = c.valid && SameIdentity(c, path, st);
  if (same && c.settled) return c;
  // The time is taken before the bytes are read: a write after it stamps
  // the file no earlier than a tick before it.
  const struct timespec readAt = Now();
  std::string bytes;
  // One byte more than the size: a file grown since shows as different.
  if (same && ReadAt(c.fd, c.bytes.size() + 1, &bytes) && bytes == c.bytes) {
    c.settled = Settled(st, readAt);
    return c;
  }
  Forget(c);
  c.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (c.fd < 0 || ::fstat(c.fd, &st) != 0 || !ReadAt(c.fd, static_cast<std::size_t>(st.st_size), &bytes)) {
    Forget(c);
    return c;
  }
  Keep(c, path, st, std::move(bytes));
  c.settled = Settled(st, readAt);
  return c;
}

// Writes all of text at the descriptor's position; false on an error.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// After this process wrote the file (renamed into place, still open as fd):
// its bytes are known and become the cache. The file is new, so its times
// are recent and the next read compares the bytes once more through fd
// (an edit by another program since the rename is seen there).
void KeepWritten(const std::string& path, int fd, std::string bytes) {
  IniState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  IniCache& c = s.cache;
  Forget(c);
  struct stat st;
  if (path != s.path || ::fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  c.fd = fd;
  Keep(c, path, st, std::move(bytes));
}

// Hands the setting's value (the rest of its line, zero-terminated) to
// take while the state's lock is held; false when the setting is absent.
template <typename Take>
bool ReadValue(const char* name, Take take) {
  if (name == nullptr || *name == '\0') return false;
  IniState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  const IniCache& c = CachedLines(s, PathLocked(s));
  auto found = c.keys.find(std::string_view(name));
  if (found == c.keys.end()) return false;
  const std::string& line = c.lines[found->second];
  take(line.c_str() + line.find('=') + 1);
  return true;
}

} // namespace

long OSGetEnvironmentLong(const char* name) {
  long number = 0;
  ReadValue(name, [&number](const char* value) { number = std::strtol(value, nullptr, 10); });
  return number;
}

WORD OSGetEnvironmentInt(const char* name) {
  return static_cast<WORD>(OSGetEnvironmentLong(name));
}

BOOL OSGetEnvironmentString(const char* name, char* buffer, WORD capacity) {
  const bool wanted = buffer != nullptr && capacity > 0;
  const bool found = ReadValue(name, [&](const char* value) {
    if (wanted) nn::CopyBounded(buffer, capacity, value);
  });
  if (!found && wanted) nn::CopyBounded(buffer, capacity, "");
  return found ? TRUE : FALSE;
}

STATUS OSSetEnvironmentVariable(const char* name, const char* value) {
  if (name == nullptr || *name == '\0' || std::strpbrk(name, "=\r\n") != nullptr) return nnstatus::kBadArgument;
  if (value != nullptr && std::strpbrk(value, "\r\n") != nullptr) return nnstatus::kBadArgument;
  std::string path = ResolvePath();
  // One writer at a time across processes; readers see the old or the new
  // file, never a half-written one, because the new file is renamed over it.
  std::string lockPath = path + ".lck";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd < 0) return nnstatus::kFileIo;
  ::flock(lockFd, LOCK_EX);
  std::vector<std::string> lines = ReadLines(path);
  long i = FindKey(lines, name);
  if (value == nullptr) {
    if (i >= 0) lines.erase(lines.begin() + i);
  } else if (i >= 0) {
    lines[static_cast<std::size_t>(i)] = std::string(name) + "=" + value;
  } else {
    lines.push_back(std::string(name) + "=" + value);
  }
  std::string text;
  for (const std::string& l : lines) text += l + '\n';
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  STATUS status = NOERROR;
  int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || !WriteAll(fd, text)) status = nnstatus::kFileIo;
  if (status == NOERROR && std::rename(tmp.c_str(), path.c_str()) != 0) status = nnstatus::kFileIo;
  if (status != NOERROR) {
    if (fd >= 0) ::close(fd);
    std::remove(tmp.c_str());
  } else {
    KeepWritten(path, fd, std::move(text));
    ++iniChanges;
  }
  ::flock(lockFd, LOCK_UN);
  ::close(lockFd);
  return status;
}

STATUS OSSetEnvironmentInt(const char* name, long value) {
  return OSSetEnvironmentVariable(name, std::to_string(value).c_str());
}

WORD OSGetDataDirectory(char* buffer) {
  std::string dir;
  char value[MAXPATH];
  if (OSGetEnvironmentString("Directory", value, sizeof value) && value[0] != '\0') {
    dir = nn::NormalizePath(value);
  } else {
    std::string path = ResolvePath();
    std::size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (dir.empty()) dir = "/";
  }
  if (!dir.empty() && dir[0] != '/') {
    char cwd[MAXPATH];
    if (::getcwd(cwd, sizeof cwd) != nullptr) dir = std::string(cwd) + "/" + (dir == "." ? "" : dir);
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (buffer == nullptr) return 0;
  return static_cast<WORD>(nn::CopyBounded(buffer, MAXPATH, dir));
}

namespace nn {
const char* IniPath() {
  static thread_local std::string path;
  path = ResolvePath();
  return path.c_str();
}

void SetIniPath(const char* path) {
  IniState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.path = path ? NormalizePath(path) : std::string();
  ++s.pathChanges;
  ++iniChanges;
}

std::uint64_t IniChanges() { return iniChanges.load(std::memory_order_acquire); }

void BeginIniReadGroup() { ++readGroup.depth; }

void EndIniReadGroup() {
  ReadGroup& group = readGroup;
  if (group.depth == 0) return;
  if (--group.depth == 0) group.looked = false;
}
} // namespace nn
