// Opening and closing the Message Store databases of a mail-box monitor
// (see message_stores.h).
//
// The settings block the task loads at start leaves the Message Store part
// out; a monitor loads it again with that part. The loader keeps only the
// databases that opened then, and this step opens them again and keeps
// them open for the life of the task: one that stopped opening in between
// is marked 'B', which the rendering's rotation never picks.
#include "addin/message_stores.h"

#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"

namespace {

const char* TaskName() { return CurrentProduct().ShortName; }

// True when notes.ini names any Message Store database.
bool StoresNamed() {
  char value[4] = "";
  return OSGetEnvironmentString("ZELKMessageStoreDB", value, sizeof value) && value[0] != '\0';
}

} // namespace

STATUS OpenMessageStores(ZelkJobContext* job) {
  if (job == nullptr || job->Settings == nullptr) return nnstatus::kMissingArgument;
  ZelkSettings* settings = job->Settings;
  // "-jrn:" wrote the envelope level into the block; the reload must not
  // take it back to the notes.ini value.
  const WORD envelope = settings->JournalingWithEnvelope;
  LoadZelkSettings(settings, true);
  settings->JournalingWithEnvelope = envelope;
  CloseMessageStores(job);
  const int count = settings->StoreDbCount < kStoreDbSlots ? settings->StoreDbCount : kStoreDbSlots;
  int opened = 0;
  char safe[kLogSafeTextSize];
  for (int i = 0; i < count; ++i) {
    DBHANDLE db = NULLHANDLE;
    const STATUS s = NSFDbOpen(settings->StoreDbPaths[i], &db);
    if (s != NOERROR) {
      settings->StoreDbMarks[i] = 'B';
      AddInLogMessageText("%s: Message Store - open failed for database '%s'", s, ProductTitle(),
                          LogSafeText(settings->StoreDbPaths[i], safe, sizeof safe));
      continue;
    }
    job->StoreDbHandles[i] = db;
    job->StoreDbHandle = db;
    job->StoreDbIndex = static_cast<SWORD>(i);
    CopyFixedText(job->StoreDbReplicaId, settings->StoreDbReplicaIds[i]);
    ++opened;
  }
  if (opened == 0 && (count > 0 || StoresNamed())) {
    AddInLogMessageText("%s: No valid Message Store databases available. Feature disabled.", NOERROR, TaskName());
    settings->StoreDbCount = 0;
  }
  return NOERROR;
}

void CloseMessageStores(ZelkJobContext* job) {
  if (job == nullptr) return;
  for (DHANDLE& db : job->StoreDbHandles) {
    if (db != NULLHANDLE) NSFDbClose(db);
    db = NULLHANDLE;
  }
  job->StoreDbHandle = NULLHANDLE;
  job->StoreDbIndex = 0;
  job->StoreDbReplicaId[0] = '\0';
}
