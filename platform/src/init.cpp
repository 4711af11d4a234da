// Platform start and end: finds notes.ini and sets the process's heap up
// for a server.
#include "nnotes/init.h"

#include "nnotes/ini.h"
#include "nnotes/status.h"

#include <malloc.h>
#include <sys/stat.h>

#include <cstdlib>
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
  struct stat st{};
  if (::stat(nn::IniPath(), &st) != 0) return nnstatus::kFileNotFound;
  return NOERROR;
}

STATUS NotesInit() { return NotesInitExtended(0, nullptr); }

void NotesTerm() {}
