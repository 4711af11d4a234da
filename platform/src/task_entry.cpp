// Entries and consoles of hosted tasks in the data directory's ".tasks/"
// folder, and the listing and telling `ndb` does with them.
//
// An entry, "<pid>.task", is text: one "key value" per line, values escaped
// (backslash and control bytes as \xHH), replaced whole by rename on each
// change:
//
//   nntask 1
//   pid 4711
//   start 1234567        process start, clock ticks since boot
//   ppid 4700
//   program nZKJrnProc64
//   arg -mbox            one per argument
//   line Plenthorn       one per status line, then its texts:
//   default 1            (only on the default line)
//   text ZKJrnProc: Ready.
//   history ...          earlier texts, oldest first
//
// The console, "<pid>.pipe", is a named pipe read by the task; a command is
// one line written in one piece (at most 255 bytes and its line end, so the
// write is atomic and lines from several writers never mix).
#include "addin_internal.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/osfile.h"
#include "nnotes/osproc.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Console {
  int readFd = -1;
  int keepFd = -1;  // our own writer, so the pipe never reads as ended
  std::string path;
  std::string partial;
};

Console& TheConsole() {
  static Console* console = new Console;
  return *console;
}

std::string TasksDir() {
  char dir[MAXPATH];
  OSGetDataDirectory(dir);
  return std::string(dir) + "/.tasks";
}

std::string EntryPath(DWORD pid) { return TasksDir() + "/" + std::to_string(pid) + ".task"; }
std::string PipePath(DWORD pid) { return TasksDir() + "/" + std::to_string(pid) + ".pipe"; }

std::string Escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\' || c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
    char hex[3] = {text[i + 2], text[i + 3], 0};
    char* end = nullptr;
    long v = std::strtol(hex, &end, 16);
    if (end != hex + 2) return false;
    *out += static_cast<char>(v);
    i += 3;
  }
  return true;
}

std::string Serialize(const nn::TaskEntry& e) {
  std::string s = "nntask 1\n";
  s += "pid " + std::to_string(e.pid) + "\n";
  s += "start " + std::to_string(e.startTime) + "\n";
  s += "ppid " + std::to_string(e.parentPid) + "\n";
  s += "program " + Escape(e.program) + "\n";
  for (const std::string& a : e.args) s += "arg " + Escape(a) + "\n";
  for (const nn::TaskStatusLine& line : e.lines) {
    s += "line " + Escape(line.name) + "\n";
    if (line.isDefault) s += "default 1\n";
    s += "text " + Escape(line.text) + "\n";
    for (const std::string& h : line.history) s += "history " + Escape(h) + "\n";
  }
  return s;
}

bool ParseNumber(const std::string& text, unsigned long long* out) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  errno = 0;
  *out = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0;
}

bool Parse(const std::string& text, nn::TaskEntry* e) {
  std::istringstream in(text);
  std::string raw;
  if (!std::getline(in, raw) || raw != "nntask 1") return false;
  bool havePid = false, haveStart = false, haveProgram = false;
  while (std::getline(in, raw)) {
    std::size_t space = raw.find(' ');
    if (space == std::string::npos) return false;
    std::string key = raw.substr(0, space), value;
    if (!Unescape(raw.substr(space + 1), &value)) return false;
    unsigned long long n = 0;
    if (key == "pid") {
      if (!ParseNumber(value, &n) || n == 0 || n > 0xFFFFFFFFull) return false;
      e->pid = static_cast<DWORD>(n);
      havePid = true;
    } else if (key == "start") {
      if (!ParseNumber(value, &n)) return false;
      e->startTime = n;
      haveStart = true;
    } else if (key == "ppid") {
      if (!ParseNumber(value, &n) || n > 0xFFFFFFFFull) return false;
      e->parentPid = static_cast<DWORD>(n);
    } else if (key == "program") {
      e->program = value;
      haveProgram = true;
    } else if (key == "arg") {
      e->args.push_back(value);
    } else if (key == "line") {
      e->lines.emplace_back();
      e->lines.back().name = value;
    } else if (key == "default" || key == "text" || key == "history") {
      if (e->lines.empty()) return false;
      nn::TaskStatusLine& line = e->lines.back();
      if (key == "default") line.isDefault = true;
      if (key == "text") line.text = value;
      if (key == "history") line.history.push_back(value);
    } else {
      return false;
    }
  }
  return havePid && haveStart && haveProgram;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// False when the entry is gone: a task removes its own at its end.
bool ReadEntry(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

void RemoveFilesOf(DWORD pid) {
  ::unlink(EntryPath(pid).c_str());
  ::unlink(PipePath(pid).c_str());
}

// Depth of a task among the listed ones: 0 when its parent is not listed.
int Depth(const std::vector<nn::TaskEntry>& tasks, const nn::TaskEntry& t) {
  int depth = 0;
  DWORD parent = t.parentPid;
  while (depth < 64) {
    auto it = std::find_if(tasks.begin(), tasks.end(), [&](const nn::TaskEntry& o) { return o.pid == parent; });
    if (it == tasks.end()) break;
    ++depth;
    parent = it->parentPid;
  }
  return depth;
}

} // namespace

namespace nn {

bool ProcessStartTime(DWORD pid, unsigned long long* start) {
  std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold blanks and parentheses: fields follow the last ')'.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream in(stat.substr(close + 1));
  std::string field;
  std::vector<std::string> fields;
  while (in >> field) fields.push_back(field);
  // fields[0] is the state (field 3); the start time is field 22.
  if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return false;
  unsigned long long value = 0;
  if (!ParseNumber(fields[19], &value)) return false;
  *start = value;
  return true;
}

STATUS OpenTaskConsole() {
  Console& c = TheConsole();
  if (c.readFd >= 0) return NOERROR;
  std::string dir = TasksDir();
  if (OSCreateDirectoryPath(dir.c_str()) != NOERROR) return nnstatus::kFileIo;
  DWORD pid = OSGetProcessID();
  c.path = PipePath(pid);
  ::unlink(c.path.c_str());  // left by an ended process that had our pid
  if (::mkfifo(c.path.c_str(), 0600) != 0) return nnstatus::kFileIo;
  c.readFd = ::open(c.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (c.readFd >= 0) c.keepFd = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (c.readFd < 0 || c.keepFd < 0) {
    CloseTaskConsole();
    return nnstatus::kFileIo;
  }
  return NOERROR;
}

void CloseTaskConsole() {
  Console& c = TheConsole();
  if (c.readFd >= 0) ::close(c.readFd);
  if (c.keepFd >= 0) ::close(c.keepFd);
  c.readFd = c.keepFd = -1;
  if (!c.path.empty()) ::unlink(c.path.c_str());
  c.path.clear();
  c.partial.clear();
}

int TaskConsoleFd() { return TheConsole().readFd; }

void ReadTaskConsole(std::vector<std::string>* lines) {
  Console& c = TheConsole();
  if (c.readFd < 0) return;
  char buffer[1024];
  ssize_t n;
  while ((n = ::read(c.readFd, buffer, sizeof buffer)) > 0) c.partial.append(buffer, static_cast<std::size_t>(n));
  std::size_t nl;
  while ((nl = c.partial.find('\n')) != std::string::npos) {
    lines->push_back(c.partial.substr(0, nl));
    c.partial.erase(0, nl + 1);
  }
  // A writer that never ends its line cannot make the buffer grow without end.
  if (c.partial.size() > 4 * MAXCONSOLECOMMAND) {
    lines->push_back(c.partial);
    c.partial.clear();
  }
}

STATUS WriteTaskEntry(const TaskEntry& entry) {
  std::string path = EntryPath(entry.pid), tmp = path + ".tmp";
  std::string text = Serialize(entry);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nnstatus::kFileIo;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return nnstatus::kFileIo;
  }
  return NOERROR;
}

void RemoveTaskEntry() { ::unlink(EntryPath(OSGetProcessID()).c_str()); }

STATUS ListTasks(std::vector<TaskEntry>* tasks) {
  if (tasks == nullptr) return nnstatus::kBadArgument;
  tasks->clear();
  std::string dir = TasksDir();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return NOERROR;  // no task has run here yet
  std::vector<std::string> names;
  while (dirent* ent = ::readdir(d)) {
    std::string name = ent->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".task") == 0) names.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    TaskEntry e;
    std::string path = dir + "/" + name;
    std::string text;
    if (!ReadEntry(path, &text)) continue;  // its task ended after the folder was read
    if (!Parse(text, &e) || name != std::to_string(e.pid) + ".task") {
      AddInLogMessageText("Task entry %s is garbled and has been removed", NOERROR, name.c_str());
      ::unlink(path.c_str());
      continue;
    }
    unsigned long long start = 0;
    if (!ProcessStartTime(e.pid, &start) || start != e.startTime) {
      RemoveFilesOf(e.pid);  // the process ended (its pid may serve another now)
      continue;
    }
    tasks->push_back(std::move(e));
  }
  std::vector<std::pair<int, TaskEntry>> ordered;
  for (TaskEntry& t : *tasks) ordered.emplace_back(Depth(*tasks, t), t);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second.startTime != b.second.startTime) return a.second.startTime < b.second.startTime;
    return a.second.pid < b.second.pid;
  });
  tasks->clear();
  for (auto& o : ordered) tasks->push_back(std::move(o.second));
  return NOERROR;
}

STATUS TellTasks(const char* target, const char* command, DWORD* told) {
  if (told) *told = 0;
  if (target == nullptr || *target == '\0' || command == nullptr) return nnstatus::kBadArgument;
  std::size_t length = std::strlen(command);
  if (length == 0 || length > MAXCONSOLECOMMAND) return nnstatus::kBadArgument;
  std::string line(command, length);
  for (char& c : line) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  line += '\n';
  unsigned long long pid = 0;
  bool byPid = ParseNumber(target, &pid);
  std::vector<TaskEntry> tasks;
  if (STATUS s = ListTasks(&tasks); s != NOERROR) return s;
  DWORD count = 0;
  for (const TaskEntry& t : tasks) {
    if (byPid ? t.pid != pid : !EqualsNoCase(t.program, target)) continue;
    int fd = ::open(PipePath(t.pid).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) ++count;
    ::close(fd);
  }
  if (told) *told = count;
  return count == 0 ? nnstatus::kNotFound : NOERROR;
}

} // namespace nn
