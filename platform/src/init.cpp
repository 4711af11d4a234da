// Platform start and end: finds notes.ini.
#include "nnotes/init.h"

#include "nnotes/ini.h"
#include "nnotes/status.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

STATUS NotesInitExtended(int argc, char** argv) {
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
