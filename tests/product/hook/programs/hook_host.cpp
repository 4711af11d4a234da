// A platform process that loads the Extension Manager libraries of
// notes.ini EXTMGR_ADDINS, as the router and server do. The hook decides its
// role from this program's file name, so tests copy it under the names of
// the platform's programs (a copy, not a link: the running program's path
// resolves links).
//
//   hook_host            load, print "registrations N", unload, exit 0
//   hook_host fault      load, then write through a null pointer
#include "nnotes/nnotes.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (NotesInitExtended(argc, argv) != NOERROR) return 1;
  nn::LoadExtensionLibraries();
  std::printf("registrations %zu\n", nn::ExtensionRegistrationCount());
  std::fflush(stdout);
  if (argc > 1 && std::strcmp(argv[1], "fault") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  nn::UnloadExtensionLibraries();
  std::printf("registrations %zu\n", nn::ExtensionRegistrationCount());
  NotesTerm();
  return 0;
}
