// SkipForExport: which documents a batch passes over, and why.
//
// Load, convert and report runs pass over a document whose Body is not
// rich text (it is MIME already). Export runs pass over calendar items,
// Sametime items and drafts unless the settings include that kind; the
// UNID of a Sametime item is left in notes.ini (STSampleUNID) so that an
// administrator can look at one.
#include "addin/job_runner.h"

#include "EngineServices.h"
#include "processor/id_text.h"
#include "processor/job_context.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"

#include <strings.h>

namespace {

// Longest form name read.
constexpr WORD kFormMax = 80;
// Longest text PostedDate is converted into.
constexpr WORD kPostedDateMax = 4095;

bool FormIsOneOf(const char* form, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (strcasecmp(form, name) == 0) return true;
  }
  return false;
}

int Skip(ZelkJobContext* job, int reason) {
  job->Counters[reason] += 1;
  job->Counters[kCounterSkipped] += 1;
  return 1;
}

} // namespace

int SkipForExport(ZelkJobContext* job, NOTEHANDLE note) {
  if (job == nullptr || note == NULLHANDLE) return 1;
  char form[kFormMax + 1] = "";
  NSFItemGetText(note, "Form", form, sizeof form);
  if (job->JobMode < kJobModeExport) {
    return GetItemDataType(note, "Body") != TYPE_COMPOSITE ? Skip(job, kCounterAlreadyMime) : 0;
  }
  if (job->JobMode != kJobModeExport) return 0;
  const ZelkSettings* settings = job->Settings;
  if (settings == nullptr || settings->IncludeCalendarMsgs == 0) {
    if (NSFItemIsPresent(note, "CalendarDateTime", MAXWORD) ||
        FormIsOneOf(form, {"Task", "Appointment", "Notice", "(ReplyNotice)"})) {
      return Skip(job, kCounterCalendar);
    }
  }
  if (settings == nullptr || settings->IncludeSametimeMsgs == 0) {
    if (FormIsOneOf(form, {"STMeeting", "STOnlineDialog"})) {
      ORIGINATORID oid{};
      NSFNoteGetInfo(note, _NOTE_OID, &oid);
      char unid[kIdPairTextSize];
      if (FormatIdPair(&oid, unid, sizeof unid, false, false) != 0) OSSetEnvironmentVariable("STSampleUNID", unid);
      return Skip(job, kCounterSametime);
    }
  }
  if (settings == nullptr || settings->IncludeDraftMsgs == 0) {
    char posted[kPostedDateMax + 1];
    if (NSFItemConvertToText(note, "PostedDate", posted, sizeof posted, ',') == 0) return Skip(job, kCounterDrafts);
  }
  return 0;
}
