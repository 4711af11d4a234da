// A journal pass that dies in its first "done" save: it runs the add-in's
// journal pass over the journaling database notes.ini names and SIGKILLs
// itself inside the second note save of the process, the one that marks
// the first copy after its memo was saved (the first save). Nothing of the
// marking may reach the copy; the test then checks that the next pass
// still gives each message one memo.
//
// With --in-first-delete it dies at the start of the first note delete
// instead: the first copy has its memo and its "done" mark, and stays.
#include "LSXLsiSession.h"
#include "addin/job_runner.h"
#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/tracked_memory.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<int> g_saves{0};

void KillInSecondSave() {
  if (++g_saves == 2) ::kill(::getpid(), SIGKILL);
}

void KillInDelete() { ::kill(::getpid(), SIGKILL); }

} // namespace

int main(int argc, char** argv) {
  const bool inDelete = argc > 1 && std::strcmp(argv[1], "--in-first-delete") == 0;
  if (NotesInitExtended(0, nullptr) != NOERROR) return 2;
  SetRunningProduct(kJrnProcProduct);
  HookDebugLevel.store(1);
  ZelkSettings settings{};
  LoadZelkSettings(&settings, false);
  if (settings.JournalingDb[0] == '\0') {
    std::fprintf(stderr, "no journaling database\n");
    return 2;
  }
  LSXLsiSession session;
  ZelkJobContext job;
  job.Session = &session;
  job.Settings = &settings;
  job.JobMode = kJobModeJournal;
  CopyFixedText(job.JobLabel, "AddIn");
  if (inDelete) {
    nn::SetNoteDeleteInterruptHook(KillInDelete);
  } else {
    nn::SetNoteUpdateInterruptHook(KillInSecondSave);
  }
  const STATUS s = ProcessDatabase(&job, settings.JournalingDb, nullptr);
  // Reached only when the pass never came to the point it dies at.
  std::fprintf(stderr, "the pass ended with %u after %d saves\n", static_cast<unsigned>(s), g_saves.load());
  NurvoZKDeallocate(&job);
  NotesTerm();
  return 3;
}
