// A journal pass that dies in its first "done" save: it runs the add-in's
// journal pass over the journaling database notes.ini names and SIGKILLs
// itself inside the second note save of the process, the one that marks
// the first copy after its memo was saved (the first save). Nothing of the
// marking may reach the copy; the test then checks that the next pass
// still gives each message one memo.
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

namespace {

std::atomic<int> g_saves{0};

void KillInSecondSave() {
  if (++g_saves == 2) ::kill(::getpid(), SIGKILL);
}

} // namespace

int main() {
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
  nn::SetNoteUpdateInterruptHook(KillInSecondSave);
  const STATUS s = ProcessDatabase(&job, settings.JournalingDb, nullptr);
  // Reached only when the pass saved fewer than two notes.
  std::fprintf(stderr, "the pass ended with %u after %d saves\n", static_cast<unsigned>(s), g_saves.load());
  NurvoZKDeallocate(&job);
  NotesTerm();
  return 3;
}
