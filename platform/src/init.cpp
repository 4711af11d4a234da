// Platform start and end: finds notes.ini, makes sure it is one and that
// the data directory it names is there, and sets the process's heap up for
// a server; at the end, closes what the platform kept open for itself.
#include "nnotes/init.h"

#include "nnotes/ini.h"
#include "nnotes/status.h"
#include "nsf_store.h"

#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A server handles one message after another, each allocating and freeing
// the same few hundred kilobytes (item values, render and output buffers).
// With the C library's defaults the heap's free top is handed back to the
// system whenever it passes 128 KB, and the next message faults the same
// pages in again, a cost paid on every message (and a large one under
// virtualisation, where a fault takes tens of microseconds). Which messages
// pay it depends on where the last large free happened to fall, so the
// process's speed changed with its history. The heap instead keeps up to
// 32 MB free for reuse, and blocks up to 4 MB come from it rather than from
// a mapping of their own. (The library's own adaptive thresholds would
// reach similar values only after a large mapped block has been freed.)
void KeepHeapForReuse() {
  constexpr int kMapThreshold = 4 * 1024 * 1024;
  constexpr int kTrimThreshold = 32 * 1024 * 1024;
  ::mallopt(M_MMAP_THRESHOLD, kMapThreshold);
  ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

// Reads a notes.ini line by line, a byte at a time: a file of any size or
// kind is judged by its first fault, without holding more than a line's
// worth of state.
class IniShape {
 public:
  // Takes the next byte; false once the file has shown it is no notes.ini.
  bool Take(unsigned char c) {
    if (c == '\n') return EndLine();
    if (c < 0x20 && c != '\t' && c != '\r') {
      fault_ = "holds bytes that are not text (line " + std::to_string(line_) + ")";
      return false;
    }
    if (c == ' ' || c == '\t' || c == '\r') return true;
    if (first_ == 0) first_ = c;
    if (c == '=') equals_ = true;
    return true;
  }
  // After the last byte: empty when the file is a notes.ini, else why not.
  std::string Finish() {
    if (fault_.empty() && first_ != 0) EndLine();
    if (fault_.empty() && !content_) fault_ = "is empty";
    return fault_;
  }

 private:
  // A line is blank, a [section], a ;comment or NAME=VALUE.
  bool EndLine() {
    const bool fine = first_ == 0 || first_ == '[' || first_ == ';' || (first_ != '=' && equals_);
    if (!fine) {
      fault_ = "has line " + std::to_string(line_) + ", which is neither NAME=VALUE nor a [section]";
      return false;
    }
    content_ = content_ || first_ != 0;
    ++line_;
    first_ = 0;
    equals_ = false;
    return true;
  }

  std::string fault_;
  long line_ = 1;
  unsigned char first_ = 0;  // the line's first byte that is no blank; 0 while none
  bool equals_ = false;      // the line holds '='
  bool content_ = false;     // a line that is not blank was seen
};

// Why path cannot serve as notes.ini (fault), with the status to answer;
// NOERROR when it can. A folder, an empty file or bytes of another kind
// are refused here: taken, they would give no settings and leave the data
// directory to wherever the program happens to run.
STATUS CheckIniFile(const char* path, std::string* fault) {
  struct stat st{};
  if (::stat(path, &st) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      *fault = "does not exist (give =PATH, set NOTESINI, or run where notes.ini is)";
      return nnstatus::kFileNotFound;
    }
    *fault = std::string("cannot be read: ") + std::strerror(error);
    return nnstatus::kFileIo;
  }
  if (S_ISDIR(st.st_mode)) {
    *fault = "is a folder, not a file";
    return nnstatus::kIniUnusable;
  }
  if (!S_ISREG(st.st_mode)) {
    *fault = "is not a regular file";
    return nnstatus::kIniUnusable;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    *fault = std::string("cannot be read: ") + std::strerror(errno);
    return nnstatus::kFileIo;
  }
  IniShape shape;
  unsigned char buffer[8192];
  bool going = true;
  bool first = true;
  std::size_t n = 0;
  while (going && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    // A byte-order mark, as editors of some systems write it, is no text.
    const bool mark = first && n >= 3 && buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF;
    first = false;
    for (std::size_t i = mark ? 3 : 0; going && i < n; ++i) going = shape.Take(buffer[i]);
  }
  const bool failed = going && std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *fault = "cannot be read";
    return nnstatus::kFileIo;
  }
  *fault = shape.Finish();
  return fault->empty() ? NOERROR : nnstatus::kIniUnusable;
}

// Why the data directory notes.ini gives cannot serve (fault), with the
// status to answer; NOERROR when it can. A folder that is not there is
// never made: every program would make it wherever Directory= points, as
// whoever runs it, and keep databases, queued mail and logs where no other
// program looks.
STATUS CheckDataDirectory(const char* dir, std::string* fault) {
  struct stat st{};
  if (::stat(dir, &st) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      *fault = "does not exist (create it, or name another with Directory= in notes.ini)";
      return nnstatus::kFileNotFound;
    }
    *fault = std::string("cannot be read: ") + std::strerror(error);
    return nnstatus::kFileIo;
  }
  if (!S_ISDIR(st.st_mode)) {
    *fault = "is not a folder";
    return nnstatus::kFileNotFound;
  }
  return NOERROR;
}

// The name the line about notes.ini starts with: argv[0] without its
// folder, or the process's own name when the caller gave no arguments.
std::string ProgramName(int argc, char** argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return program_invocation_short_name;
  const char* slash = std::strrchr(argv[0], '/');
  return slash != nullptr ? slash + 1 : argv[0];
}

} // namespace

STATUS NotesInitExtended(int argc, char** argv) {
  KeepHeapForReuse();
  std::string path;
  if (argc > 1 && argv != nullptr && argv[1] != nullptr && argv[1][0] == '=') {
    path = argv[1] + 1;
  } else if (const char* env = std::getenv("NOTESINI"); env != nullptr && *env != '\0') {
    path = env;
  } else {
    path = "./notes.ini";
  }
  nn::SetIniPath(path.c_str());
  std::string fault;
  STATUS s = CheckIniFile(nn::IniPath(), &fault);
  if (s != NOERROR) {
    // Standard error only: without a notes.ini there is no data directory
    // for log.txt, and nothing may be written where the program runs.
    std::fprintf(stderr, "%s: the platform did not start: notes.ini %s %s\n", ProgramName(argc, argv).c_str(),
                 nn::IniPath(), fault.c_str());
    return s;
  }
  char dir[MAXPATH];
  OSGetDataDirectory(dir);
  s = CheckDataDirectory(dir, &fault);
  if (s != NOERROR) {
    std::fprintf(stderr, "%s: the platform did not start: the data directory %s of notes.ini %s %s\n",
                 ProgramName(argc, argv).c_str(), dir, nn::IniPath(), fault.c_str());
  }
  return s;
}

STATUS NotesInit() { return NotesInitExtended(0, nullptr); }

void NotesTerm() { nn::store::CloseKeptDatabases(); }
