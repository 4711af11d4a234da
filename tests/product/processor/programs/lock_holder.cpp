// A second process for the cross-process lock tests. Arguments: the product
// ("journal" or "jrnproc"), a result file and a release file. It takes the
// lock, writes the lock's result to the result file, waits until the
// release file exists, gives the lock back and exits 0. It gives up after a
// minute (exit 4) so that no holder outlives a test that went wrong.
#include "processor/process_semaphore.h"
#include "processor/running_product.h"

#include "nnotes/nnotes.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s journal|jrnproc RESULT-FILE RELEASE-FILE\n", argv[0]);
    return 2;
  }
  if (NotesInitExtended(0, nullptr) != NOERROR) return 2;
  SetRunningProduct(std::strcmp(argv[1], "jrnproc") == 0 ? kJrnProcProduct : kJournalProduct);
  DHANDLE slot = NULLHANDLE;
  int held = LockProcessSemaphore(&slot);
  std::string result = std::to_string(held);
  // Written under another name and renamed, so a reader never sees half.
  std::string temp = std::string(argv[2]) + ".tmp";
  if (OSWriteFile(temp.c_str(), result.data(), static_cast<DWORD>(result.size())) != NOERROR ||
      std::rename(temp.c_str(), argv[2]) != 0) {
    return 3;
  }
  for (int waited = 0; ::access(argv[3], F_OK) != 0; waited += 5) {
    if (waited > 60000) return 4;
    ::usleep(5000);
  }
  ReleaseProcessSemaphore(&slot, held);
  NotesTerm();
  return 0;
}
