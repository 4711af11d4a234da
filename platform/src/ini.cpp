// notes.ini: located once, written atomically, and read again whenever the
// file may have changed since the last read (see CachedLines).
#include "nnotes/ini.h"

#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The lines of the last read, with the file's identity at that time, its
// bytes, and the file kept open to compare them again while its time is
// too recent to be trusted.
struct IniCache {
  bool valid = false;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  std::vector<std::string> lines;
  std::string bytes;
  int fd = -1;
};

struct IniState {
  std::mutex lock;
  std::string path;
  IniCache cache;
};

IniState& State() {
  static IniState* state = new IniState;
  return *state;
}

std::string ResolvePath() {
  IniState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.path.empty()) {
    const char* env = std::getenv("NOTESINI");
    s.path = (env && *env) ? nn::NormalizePath(env) : "./notes.ini";
  }
  return s.path;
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
  c.lines.clear();
  c.bytes.clear();
}

bool SameIdentity(const IniCache& c, const std::string& path, const struct stat& st) {
  return c.fd >= 0 && c.path == path && c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
         SameTime(c.modified, st.st_mtim);
}

// The file's lines, from the last read while the file is unchanged since.
// Reads see every write, by this process or another: a write through
// OSSetEnvironmentVariable renames a new file over the old one (a new
// inode), and an edit in place changes the size or the modification time.
// File times are coarse (a clock tick), so an edit within the tick of the
// last read could leave the time as it was; the identity alone is therefore
// trusted only for a file last modified well before it was read. A file
// modified more recently is read again through the descriptor kept open
// and its bytes compared with those of the last read. Called with the
// state's lock held.
const std::vector<std::string>& CachedLines(IniState& s, const std::string& path) {
  IniCache& c = s.cache;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    Forget(c);
    return c.lines;
  }
  const bool same = SameIdentity(c, path, st);
  if (same && c.valid) return c.lines;
  struct timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  constexpr time_t kSettledSeconds = 2;
  std::string bytes;
  // One byte more than the size: a file grown since shows as different.
  if (same && ReadAt(c.fd, c.bytes.size() + 1, &bytes) && bytes == c.bytes) {
    c.valid = st.st_mtim.tv_sec + kSettledSeconds < now.tv_sec;
    return c.lines;
  }
  Forget(c);
  c.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (c.fd < 0 || ::fstat(c.fd, &st) != 0 || !ReadAt(c.fd, static_cast<std::size_t>(st.st_size), &bytes)) {
    Forget(c);
    return c.lines;
  }
  c.lines = SplitLines(bytes);
  c.bytes = std::move(bytes);
  c.path = path;
  c.device = st.st_dev;
  c.inode = st.st_ino;
  c.size = st.st_size;
  c.modified = st.st_mtim;
  c.valid = st.st_mtim.tv_sec + kSettledSeconds < now.tv_sec;
  return c.lines;
}

bool ReadValue(const char* name, std::string* value) {
  if (name == nullptr || *name == '\0') return false;
  std::string path = ResolvePath();
  IniState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  const std::vector<std::string>& lines = CachedLines(s, path);
  long i = FindKey(lines, name);
  if (i < 0) return false;
  const std::string& line = lines[static_cast<std::size_t>(i)];
  *value = line.substr(line.find('=') + 1);
  return true;
}

} // namespace

long OSGetEnvironmentLong(const char* name) {
  std::string value;
  if (!ReadValue(name, &value)) return 0;
  return std::strtol(value.c_str(), nullptr, 10);
}

WORD OSGetEnvironmentInt(const char* name) {
  return static_cast<WORD>(OSGetEnvironmentLong(name));
}

BOOL OSGetEnvironmentString(const char* name, char* buffer, WORD capacity) {
  std::string value;
  bool found = ReadValue(name, &value);
  if (buffer != nullptr && capacity > 0) nn::CopyBounded(buffer, capacity, found ? value : "");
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
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  STATUS status = NOERROR;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    for (const std::string& l : lines) out << l << '\n';
    out.flush();
    if (!out) status = nnstatus::kFileIo;
  }
  if (status == NOERROR && std::rename(tmp.c_str(), path.c_str()) != 0) status = nnstatus::kFileIo;
  if (status != NOERROR) std::remove(tmp.c_str());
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
}
} // namespace nn
