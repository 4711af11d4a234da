// The statistics lines that end a search or view run: documents, time
// taken, rate, and the skipped documents broken down by reason.
#include "addin/job_runner.h"

#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"

#include "nnotes/nnotes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

void FormatRunDuration(LONG seconds, char* text, std::size_t capacity) {
  if (text == nullptr || capacity == 0) return;
  const long s = seconds;
  if (s >= 3600) {
    std::snprintf(text, capacity, "%ld:%02ld:%02ld HH:MM:SS", s / 3600, s / 60 % 60, s % 60);
  } else if (s >= 120) {
    std::snprintf(text, capacity, "%ld:%02ld MM:SS", s / 60, s % 60);
  } else {
    std::snprintf(text, capacity, "%ld seconds", s);
  }
}

DWORD RunRate(DWORD documents, LONG seconds) {
  if (seconds <= 0) return 0;
  return static_cast<DWORD>(std::uint64_t{documents} * 600 / (std::uint64_t(seconds) * 10));
}

namespace {

// ", N was a draft" / ", N were drafts" and the like.
void AppendReason(std::string& text, DWORD count, const char* one, const char* many, const char* after = "") {
  if (count == 0) return;
  char part[128];
  std::snprintf(part, sizeof part, ", %ld %s%s", static_cast<long>(count), count == 1 ? one : many, after);
  text += part;
}

} // namespace

void LogRunStatistics(const ZelkJobContext* job, const char* path, LONG seconds) {
  const char* task = CurrentProduct().ShortName;
  char safePath[kLogSafeTextSize];
  LogSafeText(path, safePath, sizeof safePath);
  char duration[64];
  FormatRunDuration(seconds, duration, sizeof duration);
  const DWORD seen = job->Counters[kCounterDocuments];
  const DWORD skipped = job->Counters[kCounterSkipped];
  const bool exporting = job->JobMode == kJobModeExport;
  const char* verb = exporting ? "exported" : "processed";
  // An export counts the documents it wrote: those it skipped, failed ones
  // among them, were not exported. The rate is of the documents looked at.
  const DWORD counted = exporting ? seen - std::min(seen, skipped) : seen;
  const long rate = static_cast<long>(RunRate(seen, seconds));
  if (skipped == 0) {
    AddInLogMessageText("%s: DB '%s'. %ld documents %s in %s (%ld/minute).", NOERROR, task, safePath,
                        static_cast<long>(counted), verb, duration, rate);
    return;
  }
  AddInLogMessageText("%s: DB '%s'. %ld documents %s in %s (%ld/minute). %ld were skipped.", NOERROR, task, safePath,
                      static_cast<long>(counted), verb, duration, rate, static_cast<long>(skipped));
  const DWORD errors = job->Counters[kCounterErrors];
  const DWORD drafts = job->Counters[kCounterDrafts];
  const DWORD calendar = job->Counters[kCounterCalendar];
  const DWORD sametime = job->Counters[kCounterSametime];
  const DWORD mime = job->Counters[kCounterAlreadyMime];
  char head[kLogSafeTextSize + 64];
  std::snprintf(head, sizeof head, "DB '%s': Of %ld skipped", safePath, static_cast<long>(skipped));
  std::string text = head;
  AppendReason(text, errors, "was an error", "were errors");
  AppendReason(text, drafts, "was a draft", "were drafts");
  AppendReason(text, calendar, "was a calendar item", "were calendar items");
  AppendReason(text, sametime, "was a Sametime item", "were Sametime items");
  AppendReason(text, mime, "was", "were", " already in MIME");
  AppendReason(text, job->ArchivedBefore, "was", "were", " archived before");
  // Counted in 64 bits: the reasons can add up to more than the total only
  // through a fault elsewhere, which must not show as a huge number.
  const long long unexplained =
      static_cast<long long>(skipped) - errors - drafts - calendar - sametime - mime - job->ArchivedBefore;
  if (unexplained > 0) AppendReason(text, static_cast<DWORD>(unexplained), "was", "were", " unexplained");
  AddInLogMessageText("%s: %s", NOERROR, task, text.c_str());
}
