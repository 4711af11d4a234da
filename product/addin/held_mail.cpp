// The mail-box monitor pass and the release of held mail (see held_mail.h).
//
// The pass collects the note IDs of every document first and then works
// through them in ascending order, so messages the rendering saves during
// the pass are not met twice. A message that does not open is passed over:
// one bad note must not stop the release of the mail after it for good.
#include "addin/held_mail.h"

#include "addin/addin_task.h"

#include "addin/job_runner.h"

#include "EngineServices.h"
#include "processor/job_context.h"
#include "processor/message_failure.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace {

constexpr const char* kSavedStateItem = "ZELKRoutingState";
constexpr const char* kSavedReasonItem = "ZELKFailureReason";
constexpr const char* kJournalStatusItem = "$ZELKJournalStatus";
constexpr const char* kDeadReasonItem = "DeadFailureReason";
// The stop request is tested after this many documents.
constexpr DWORD kStopTestInterval = 20;
// Extra delay of a pass that processed nothing.
constexpr DWORD kNothingProcessedDelayMs = 1000;

const char* TaskName() { return CurrentProduct().ShortName; }
WORD DebugLevel() { return HookDebugLevel.load(); }

WORD NameLength(const char* name) { return static_cast<WORD>(std::strlen(name)); }

// A text item read whole and cut to at most limit bytes on a character
// boundary; empty when the item is absent or holds no text.
std::string ReadItemText(NOTEHANDLE note, const char* item, int limit) {
  char whole[1024] = "";
  NSFItemGetText(note, item, whole, sizeof whole);
  std::string text(whole);
  text.resize(CharacterCut(text, static_cast<std::size_t>(limit)));
  return text;
}

STATUS SetText(NOTEHANDLE note, const char* item, const std::string& value) {
  return NSFItemSetText(note, item, value.c_str(), static_cast<WORD>(value.size()));
}

// The pass's ID table, given back however the pass ends (the main loop
// catches what a rendering throws).
struct IdTable {
  DHANDLE handle = NULLHANDLE;
  IdTable() = default;
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;
  ~IdTable() {
    if (handle != NULLHANDLE) IDDestroyTable(handle);
  }
};

// What one pass holds besides the job.
struct MonitorPass {
  ZelkJobContext* job;
  DBHANDLE db;
  const char* path;
  char safePath[kLogSafeTextSize];
  char* properties;
  const char* extraOptions;
  DWORD seen = 0;
  DWORD processed = 0;
};

// Renders the released message that is open in the job and, when that
// fails, saves the released routing items anyway.
void RenderReleased(MonitorPass& pass, NOTEID id) {
  ZelkJobContext* job = pass.job;
  NOTEHANDLE note = job->SourceNote;
  char unid[kUnidTextSize];
  MessageUnidText(note, unid);
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  std::memcpy(job->ExportUnid, &oid, sizeof job->ExportUnid);
  char subject[kLogSafeTextSize];
  if (DebugLevel() > 0) {
    ReadSubjectForLog(note, subject, sizeof subject);
    AddInLogMessageText(GetItemDataType(note, "Body") == TYPE_MIME_PART ? "%s: Processing MIME email %s '%s'..."
                                                                        : "%s: Processing rich text email %s '%s'...",
                        NOERROR, ProductTitle(), unid, subject);
  }
  job->DbHandle = pass.db;
  job->ByProcessor = 1;
  job->SecondOrigin = 0;
  job->JobMode = kJobModeMonitor;
  job->OptionBuffer = pass.properties;
  job->BaseOptions = pass.extraOptions;
  job->SkipNote = 0;
  job->Counters[kCounterDocuments] = pass.seen;
  job->DocCount = pass.seen;
  const STATUS status = RenderMessageEntry(job);
  job->DbHandle = NULLHANDLE;
  job->OptionBuffer = nullptr;
  job->BaseOptions = nullptr;
  if (DebugLevel() > 1 || status != NOERROR) ReadSubjectForLog(note, subject, sizeof subject);
  const WORD override = job->Settings != nullptr ? job->Settings->JournalingOverride : 0;
  if (status != NOERROR && override == 0) {
    if (job->SkipNote == 0) {
      AddInLogMessageText("%s: Failed to process for Note 0x%x '%s', but saved anyway", status, TaskName(),
                          static_cast<unsigned>(id), subject);
    }
    if (DebugLevel() > 0) {
      AddInLogMessageText("%s: Failed to process email %s '%s'", status, ProductTitle(), unid, subject);
    }
    const STATUS saved = NSFNoteUpdate(note, UPDATE_FORCE);
    if (saved != NOERROR && DebugLevel() > 0) {
      AddInLogMessageText("%s: Failed to update email %s '%s'", saved, ProductTitle(), unid, subject);
    }
  } else if (DebugLevel() > 1) {
    AddInLogMessageText("%s: Processed and saved Note 0x%x '%s'", status, TaskName(), static_cast<unsigned>(id),
                        subject);
  }
  pass.processed += 1;
}

// One message of the pass: opened, released and rendered when it is held
// for the add-in, closed, and deleted when it was released and the bit
// bucket is on.
void MonitorMessage(MonitorPass& pass, NOTEID id) {
  ZelkJobContext* job = pass.job;
  STATUS s = NSFNoteOpenExt(pass.db, id, kOpenRawMime, &job->SourceNote);
  if (s != NOERROR) {
    job->SourceNote = NULLHANDLE;
    LogUnopenedNote(pass.path, pass.safePath, id, s);
    return;
  }
  if (DebugLevel() > 2) std::snprintf(job->JobLabel, sizeof job->JobLabel, "AddIn [%x]", static_cast<unsigned>(id));
  const bool released = ReleaseHeldMessage(job, job->SourceNote) == 1;
  if (released) RenderReleased(pass, id);
  NSFNoteClose(job->SourceNote);
  job->SourceNote = NULLHANDLE;
  // Only mail the pass released goes: other mail in the box (in transit
  // for other users, journal memos waiting for delivery) is not ours.
  if (released && job->Settings != nullptr && job->Settings->SendToBitBucket == 1) {
    s = NSFNoteDelete(pass.db, id, UPDATE_FORCE);
    if (s != NOERROR) {
      AddInLogMessageText("%s: Unable to delete Note 0x%x in '%s'", s, TaskName(), static_cast<unsigned>(id),
                          pass.safePath);
    } else if (DebugLevel() > 0) {
      AddInLogMessageText("%s: Sending email to bit bucket in Message Processor", NOERROR, ProductTitle());
    }
  }
}

} // namespace

// Notes of this task that did not open, each logged once.
static std::set<std::pair<std::string, NOTEID>>& UnopenedLogged() {
  static std::set<std::pair<std::string, NOTEID>> logged;
  return logged;
}

void LogUnopenedNote(const char* path, const char* safePath, NOTEID id, STATUS status) {
  if ((status & 0x3FFF) == nnstatus::kNotFound) {
    // Delivered or deleted since the pass collected it.
    if (DebugLevel() > 1) {
      AddInLogMessageText("%s: Note 0x%x in '%s' is gone; passed over", NOERROR, TaskName(),
                          static_cast<unsigned>(id), safePath);
    }
    return;
  }
  if (!UnopenedLogged().insert({path, id}).second) return;
  AddInLogMessageText("%s: Unable to open note 0x%x in '%s'; passed over", status, TaskName(),
                      static_cast<unsigned>(id), safePath);
}

STATUS ReleaseHeldMail(ZelkJobContext* job, DBHANDLE db, const char* path, char* properties,
                       const char* extraOptions) {
  if (job == nullptr || db == NULLHANDLE || path == nullptr) return nnstatus::kMissingArgument;
  MonitorPass pass{job, db, path, {}, properties, extraOptions};
  LogSafeText(path, pass.safePath, sizeof pass.safePath);
  const bool multi = job->Settings != nullptr && job->Settings->MultiProcess != 0;
  if (multi) {
    AddInSetStatusText("%s: Monitoring %s", TaskName(), job->ModeName);
  } else {
    AddInSetStatusText("%s: Monitoring", TaskName());
  }
  IdTable table;
  STATUS s = IDCreateTable(sizeof(NOTEID), &table.handle);
  if (s != NOERROR) return s;
  s = NSFSearch(db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, CollectMatchingNoteId, &table.handle,
                nullptr);
  if (s != NOERROR) return s;
  const DWORD entries = IDEntries(table.handle);
  if (entries == 0) return NOERROR;
  if (DebugLevel() > 3) {
    AddInLogMessageText("%s: Running on '%s' with %d documents", NOERROR, TaskName(), pass.safePath,
                        static_cast<int>(entries));
  }
  NOTEID id = 0;
  for (BOOL first = TRUE; job->StopCode < kStopRenderingFailed && IDScan(table.handle, first, &id); first = FALSE) {
    MonitorMessage(pass, id);
    pass.seen += 1;
    if (pass.seen % kStopTestInterval == 0 && AddInShouldTerminate()) break;
  }
  job->Counters[kCounterDocuments] = pass.seen;
  if (pass.processed == 0) {
    if (DebugLevel() > 3) {
      char safeTitle[kLogSafeTextSize];
      AddInLogMessageText("%s: Adding a delay in %s because no documents were processed", NOERROR, ProductTitle(),
                          LogSafeText(job->ModeName, safeTitle, sizeof safeTitle));
    }
    AddInIdleDelay(kNothingProcessedDelayMs);
  }
  return NOERROR;
}

int ReleaseHeldMessage(ZelkJobContext* job, NOTEHANDLE note) {
  if (note == NULLHANDLE) return 0;
  if (!NSFItemIsPresent(note, kSavedStateItem, NameLength(kSavedStateItem))) return 0;
  if (NSFItemIsPresent(note, kJournalStatusItem, NameLength(kJournalStatusItem))) return 0;
  const std::string reason = ReadItemText(note, "FailureReason", kSavedStateMax);
  if (reason.empty() || reason != kHeldForProcessing) return 0;
  RestoreRoutingState(job, note);
  return 1;
}

STATUS RestoreRoutingState(ZelkJobContext* job, NOTEHANDLE note) {
  if (note == NULLHANDLE) return nnstatus::kMissingArgument;
  STATUS s = NSFItemInfo(note, kSavedStateItem, NameLength(kSavedStateItem), nullptr, nullptr, nullptr, nullptr);
  if (s != NOERROR) return s;
  const WORD conflictMethod = job != nullptr && job->Settings != nullptr ? job->Settings->ConflictMethod : 0;
  if (conflictMethod == 1) {
    NSFItemDelete(note, "RoutingState", NameLength("RoutingState"));
    NSFItemDelete(note, kDeadReasonItem, NameLength(kDeadReasonItem));
    NSFItemDelete(note, "FailureReason", NameLength("FailureReason"));
  } else {
    const std::string state = ReadItemText(note, kSavedStateItem, kSavedStateMax);
    const std::string reason = ReadItemText(note, kSavedReasonItem, kSavedReasonMax);
    SetText(note, "RoutingState", state);
    SetText(note, "FailureReason", reason);
    if (strcasecmp(state.c_str(), "DEAD") == 0) {
      SetText(note, kDeadReasonItem, reason);
    } else {
      NSFItemDelete(note, kDeadReasonItem, NameLength(kDeadReasonItem));
    }
  }
  NSFItemDelete(note, kSavedStateItem, NameLength(kSavedStateItem));
  return NSFItemDelete(note, kSavedReasonItem, NameLength(kSavedReasonItem));
}
