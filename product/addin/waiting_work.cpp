// The add-in's work that waits for a later build (see waiting_work.h).
#include "addin/waiting_work.h"

#include "addin/addin_task.h"
#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"

namespace {

// Answers requests for unsupported work with one fixed status: both public functions go through
// Waiting, which logs a kind's first request only, using that kind's flag in g_logged.
// kWaitingKinds sizes that array, so new kinds go before it.
enum WaitingKind { kHeldMail, kStores, kMonitors, kLoaders, kSupervision, kWaitingKinds };

bool g_logged[kWaitingKinds] = {};

STATUS Waiting(WaitingKind kind, const char* what) {
  if (!g_logged[kind]) {
    g_logged[kind] = true;
    AddInLogMessageText("%s: %s is not available in this build", nnstatus::kUnsupported, CurrentProduct().ShortName,
                        what);
  }
  return nnstatus::kUnsupported;
}

} // namespace

STATUS ReleaseHeldMail(ZelkJobContext*, DBHANDLE) { return Waiting(kHeldMail, "Release of held mail"); }

STATUS OpenMessageStores(ZelkJobContext* job) {
  // A null job or settings block counts as listing no stores, and leaves the log line unspent.
  if (job == nullptr || job->Settings == nullptr || job->Settings->StoreDbCount == 0) return NOERROR;
  return Waiting(kStores, "Opening the Message Store databases");
}
