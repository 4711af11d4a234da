// The journal pass over the router's copies (see deferred_journals.h).
//
// Stored texts (subjects) reach the log only through a log-safe copy.
// Lines that would repeat every second for a copy that keeps failing (a
// note that does not open, a memo that cannot be made) are logged once per
// copy for the life of the task.
#include "addin/deferred_journals.h"

#include "addin/addin_task.h"

#include "addin/job_runner.h"

#include "processor/id_text.h"
#include "processor/job_context.h"
#include "processor/journal_note.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/zelk_settings.h"

#include "EngineServices.h"

#include "nnotes/nnotes.h"

#include <cstdio>
#include <set>
#include <string>
#include <strings.h>

namespace {

// Documents seen between two stop tests.
constexpr DWORD kStopTestInterval = 20;
// Longest texts read from a copy.
constexpr WORD kMarkTextMax = 10;
constexpr WORD kSubjectMax = 80;
// Waits of a pass that processed nothing, by JournalingMode.
constexpr DWORD kDelayDeferWithAttachments = 15000;  // mode 1
constexpr DWORD kDelayJournalAtOnce = 60000;         // mode 0
constexpr DWORD kDelayOther = 1000;
// Wait after the server's mail box did not open.
constexpr DWORD kMailBoxRetryDelay = 2000;

constexpr const char* kReportMarkers[] = {"MS-Journal-Report", "IntendedRecipient"};

const char* TaskName() { return CurrentProduct().ShortName; }
WORD DebugLevel() { return HookDebugLevel.load(); }

// Keys of the lines already logged in this task.
std::set<std::string>& Reported() {
  static std::set<std::string> reported;
  return reported;
}
bool FirstReport(const std::string& key) { return Reported().insert(key).second; }

// Text item of at most max characters; empty when absent.
std::string ItemText(NOTEHANDLE note, const char* item, WORD max) {
  char text[kSubjectMax + 1] = "";
  WORD n = NSFItemGetText(note, item, text, static_cast<WORD>(max + 1));
  return std::string(text, n);
}

DWORD IdleDelayFor(WORD journalingMode) {
  if (journalingMode == 1) return kDelayDeferWithAttachments;
  if (journalingMode == 0) return kDelayJournalAtOnce;
  return kDelayOther;
}

// What the pass holds; given back when it ends.
struct JournalPass {
  ZelkJobContext* job = nullptr;
  DBHANDLE db = NULLHANDLE;
  const char* safePath = "";
  DHANDLE ids = NULLHANDLE;
  DBHANDLE mailBox = NULLHANDLE;
  DWORD processed = 0;

  JournalPass() = default;
  JournalPass(const JournalPass&) = delete;
  JournalPass& operator=(const JournalPass&) = delete;
  ~JournalPass() {
    CloseCopy();
    if (mailBox != NULLHANDLE) NSFDbClose(mailBox);
    if (ids != NULLHANDLE) IDDestroyTable(ids);
  }

  void CloseCopy() {
    if (job->SourceNote != NULLHANDLE) NSFNoteClose(job->SourceNote);
    job->SourceNote = NULLHANDLE;
  }

  DWORD& Seen() { return job->Counters[kCounterDocuments]; }
};

// The first journal-report marker the copy carries, or null.
const char* ReportMarker(NOTEHANDLE note) {
  for (const char* marker : kReportMarkers) {
    if (NSFItemIsPresent(note, marker, MAXWORD)) return marker;
  }
  return nullptr;
}

void DeleteReport(JournalPass& pass, NOTEID id, const char* unid, const char* marker) {
  pass.CloseCopy();
  STATUS s = NSFNoteDelete(pass.db, id, UPDATE_FORCE);
  if (s != NOERROR) {
    AddInLogMessageText("%s: Failed to delete journal stub", s, ProductTitle());
  } else {
    AddInLogMessageText("%s: Deleted journal report %s (%s); no memo", NOERROR, ProductTitle(), unid, marker);
  }
  pass.processed += 1;
}

// The memo of one copy, then the copy marked and deleted. A memo not
// written is never called journaled: the copy stays for the next pass, or,
// when memory ran out, the task stops (the next copies would fail alike).
void JournalCopy(JournalPass& pass, NOTEID id, const char* unid, const char* subject) {
  ZelkJobContext* job = pass.job;
  NOTEHANDLE copy = job->SourceNote;
  job->DocCount = pass.Seen();
  job->JobMode = kJobModeJournalMemo;
  const DWORD failuresBefore = AllocationFailures();
  const STATUS s = CreateJournalNote(job, pass.mailBox, copy);
  job->JobMode = kJobModeJournal;
  if (s != NOERROR) {
    pass.CloseCopy();
    pass.processed += 1;
    if (s == nnstatus::kNoMemory || LastMemoRenderStatus() == nnstatus::kNoMemory ||
        AllocationFailures() != failuresBefore) {
      AddInLogMessageText("%s: Memory ran out while journaling email %s '%s'; its copy stays and the task stops",
                          nnstatus::kNoMemory, ProductTitle(), unid, subject);
      job->StopCode = kStopRenderingFailed;
      return;
    }
    // Logged at any level, but once per copy: the copy is tried again
    // every pass.
    if (FirstReport("memo " + std::string(unid))) {
      AddInLogMessageText("%s: Journal not written for email %s '%s'; its copy stays", s, ProductTitle(), unid,
                          subject);
    }
    return;
  }
  if (DebugLevel() > 0) AddInLogMessageText("%s: Journaled email %s '%s'", s, ProductTitle(), unid, subject);
  // The mark keeps a copy whose delete fails from getting a second memo.
  STATUS marked = NSFItemSetText(copy, kZelkJournalStatusItem, kJournalStatusDone, MAXWORD);
  if (marked == NOERROR) marked = NSFNoteUpdate(copy, UPDATE_FORCE);
  if (marked != NOERROR) {
    AddInLogMessageText("%s: Unable to mark journaled stub %s as done", marked, ProductTitle(), unid);
  }
  pass.CloseCopy();
  const STATUS deleted = NSFNoteDelete(pass.db, id, UPDATE_FORCE);
  if (deleted != NOERROR) AddInLogMessageText("%s: Failed to delete journaled stub.", deleted, ProductTitle());
  pass.processed += 1;
}

// A copy an earlier pass marked done but did not delete (it was killed, or
// the delete failed): its memo is written, only the delete is left.
void DeleteJournaledCopy(JournalPass& pass, NOTEID id, const char* unid) {
  pass.CloseCopy();
  const STATUS deleted = NSFNoteDelete(pass.db, id, UPDATE_FORCE);
  if (deleted == NOERROR) {
    AddInLogMessageText("%s: Deleted journaled stub %s left by an earlier pass", NOERROR, ProductTitle(), unid);
  } else if (FirstReport("delete " + std::string(unid))) {
    // Tried again every pass; said once.
    AddInLogMessageText("%s: Failed to delete journaled stub.", deleted, ProductTitle());
  }
  pass.processed += 1;
}

// One copy of the table. False when the pass must end (a stop request).
bool HandleCopy(JournalPass& pass, NOTEID id) {
  ZelkJobContext* job = pass.job;
  STATUS s = NSFNoteOpenExt(pass.db, id, kOpenRawMime, &job->SourceNote);
  if (s != NOERROR) {
    job->SourceNote = NULLHANDLE;
    LogUnopenedNote(pass.safePath, pass.safePath, id, s);
    return true;
  }
  NOTEHANDLE note = job->SourceNote;
  if (DebugLevel() > 2) std::snprintf(job->JobLabel, sizeof job->JobLabel, "AddIn [%0x]", static_cast<unsigned>(id));

  char subject[kLogSafeTextSize] = "";
  LogSafeText(ItemText(note, "Subject", kSubjectMax).c_str(), subject, sizeof subject);
  char unid[kIdPairTextSize] = "";
  const UNID noteUnid = NoteUnid(note);
  FormatIdPair(&noteUnid, unid, sizeof unid, false, false);

  if (ItemText(note, kJournalResponsibilityItem, kMarkTextMax) != "3") {
    pass.CloseCopy();
    return true;
  }
  if (const char* marker = ReportMarker(note)) {
    DeleteReport(pass, id, unid, marker);
    return true;
  }
  if (strcasecmp(ItemText(note, kZelkJournalStatusItem, kMarkTextMax).c_str(), kJournalStatusDone) == 0) {
    DeleteJournaledCopy(pass, id, unid);
  } else {
    JournalCopy(pass, id, unid, subject);
  }
  DWORD& seen = pass.Seen();
  seen += 1;
  return !(seen % kStopTestInterval == 0 && AddInShouldTerminate());
}

} // namespace

STATUS CompleteDeferredJournals(ZelkJobContext* job, DBHANDLE db, const char* safePath) {
  if (job == nullptr || db == NULLHANDLE) return nnstatus::kMissingArgument;
  JournalPass pass;
  pass.job = job;
  pass.db = db;
  if (safePath != nullptr) pass.safePath = safePath;
  AddInSetStatusText("%s: Monitoring", TaskName());

  STATUS s = IDCreateTable(sizeof(NOTEID), &pass.ids);
  if (s != NOERROR) {
    pass.ids = NULLHANDLE;
    return s;
  }
  s = NSFSearch(db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, CollectMatchingNoteId, &pass.ids, nullptr);
  if (s != NOERROR) return s;
  pass.Seen() = 0;
  const DWORD entries = IDEntries(pass.ids);
  if (entries == 0) return NOERROR;

  s = MailOpenServerMailBox(&pass.mailBox);
  if (s != NOERROR) {
    pass.mailBox = NULLHANDLE;
    AddInLogMessageText("%s: Attempt to open system mail.box for journal processing failed", s, TaskName());
    AddInIdleDelay(kMailBoxRetryDelay);
    return s;
  }
  if (DebugLevel() > 3) {
    AddInLogMessageText("%s: Running on '%s' with %d documents", NOERROR, TaskName(), pass.safePath,
                        static_cast<int>(entries));
  }

  NOTEID id = 0;
  for (BOOL more = IDScan(pass.ids, TRUE, &id); more && job->StopCode < kStopRenderingFailed;
       more = IDScan(pass.ids, FALSE, &id)) {
    if (!HandleCopy(pass, id)) break;
  }

  if (pass.processed == 0) {
    if (DebugLevel() > 3) {
      AddInLogMessageText("%s: Adding a delay in %s because no documents were processed", NOERROR, ProductTitle(),
                          job->ModeName);
    }
    const WORD mode = job->Settings != nullptr ? job->Settings->JournalingMode : 0;
    AddInIdleDelay(IdleDelayFor(mode));
  }
  return NOERROR;
}
