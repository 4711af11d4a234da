// The database job runner (see job_runner.h): the pass entry, the three
// ways a batch selects its documents, and the progress lines.
//
// Counters live in the job (Counters[kCounter*]) and start at 0 with every
// pass, so each file of a batch reports only its own documents. Texts that
// come from outside (paths, view and rule names, subjects) reach the log
// only as arguments, through a log-safe copy.
#include "addin/job_runner.h"

#include "addin/addin_task.h"
#include "addin/archive_target_lock.h"
#include "addin/deferred_journals.h"
#include "addin/export_stream.h"
#include "addin/held_mail.h"

#include "EngineServices.h"
#include "processor/id_text.h"
#include "processor/job_context.h"
#include "processor/message_processor.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/tracked_memory.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

namespace {

// Ends a search before a document once the document limit is reached; the
// runner clears it as it clears the stop status.
constexpr STATUS kLimitReached = nnstatus::kListEnd;
// Longest subject a progress line shows.
constexpr WORD kSubjectMax = 80;
constexpr const char* kNoSubject = "<No Subject Found>";
// A note ID with this bit names a deleted entry of a view.
constexpr NOTEID kDeletedEntry = 0x80000000;

const char* TaskName() { return CurrentProduct().ShortName; }
WORD DebugLevel() { return HookDebugLevel.load(); }

DWORD& Counter(ZelkJobContext* job, int which) { return job->Counters[which]; }
DWORD Counter(const ZelkJobContext* job, int which) { return job->Counters[which]; }

// Runs its function when the scope ends, also when an exception leaves it
// (the main loop catches those; nothing a pass holds may stay behind).
template <typename F>
struct AtScopeEnd {
  F run;
  ~AtScopeEnd() { run(); }
};
template <typename F>
AtScopeEnd(F) -> AtScopeEnd<F>;

void CloseNote(ZelkJobContext* job);
void ClearDocument(ZelkJobContext* job);

// What one pass holds; everything is given back when it ends.
struct Pass {
  ZelkJobContext* job = nullptr;
  const char* path = nullptr;
  const char* extraOptions = nullptr;
  char safePath[kLogSafeTextSize] = {};
  DBHANDLE db = NULLHANDLE;
  TrackedBlock* properties = nullptr;
  TIMEDATE start{};
  WORD memoryRoundup = kDefaultMemoryRoundup;
  // Archive runs: the UNID texts of the documents the target holds copies
  // of, from earlier runs and from this one.
  std::unordered_set<std::string> archived;
  // Archive runs: held from that read to the pass's end (the last copy).
  ArchiveTargetLock archiveLock;
  bool stopped = false;       // a stop request ended the run before its last document
  bool outputFailed = false;  // the export stream could not be written; the run ends

  Pass() = default;
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;
  ~Pass() {
    if (job != nullptr) {
      CloseNote(job);
      ClearDocument(job);
    }
    Release();
  }

  void Release() {
    if (properties != nullptr) ReleaseTracked(job, properties);
    properties = nullptr;
    if (db != NULLHANDLE) NSFDbClose(db);
    db = NULLHANDLE;
  }
};

// The job's fields for one rendering, and their clearing afterwards.
void PrepareDocument(Pass& pass) {
  ZelkJobContext* job = pass.job;
  job->DbHandle = pass.db;
  job->ByProcessor = 1;
  job->SecondOrigin = 0;
  job->OptionBuffer = pass.properties != nullptr ? static_cast<char*>(pass.properties->LockedPointer) : nullptr;
  job->BaseOptions = pass.extraOptions;
}

void ClearDocument(ZelkJobContext* job) {
  job->DbHandle = NULLHANDLE;
  job->SourceNote = NULLHANDLE;
  job->OptionBuffer = nullptr;
  job->BaseOptions = nullptr;
}

void CloseNote(ZelkJobContext* job) {
  if (job->SourceNote != NULLHANDLE) NSFNoteClose(job->SourceNote);
  job->SourceNote = NULLHANDLE;
}

// The note's UNID (the first 16 bytes of its originator ID) into the job.
void TakeUnid(ZelkJobContext* job, const ORIGINATORID& oid) {
  static_assert(sizeof job->ExportUnid == sizeof(UNID));
  std::memcpy(job->ExportUnid, &oid, sizeof(UNID));
}

// "Subject" as a log-safe text in the log's character set, "<No Subject
// Found>" when there is none.
const char* ReadSubject(NOTEHANDLE note, char* area, std::size_t capacity) {
  char subject[kSubjectMax + 1];
  if (NSFItemGetText(note, "Subject", subject, sizeof subject) == 0) return CopyTextBounded(area, capacity, kNoSubject), area;
  return LogSafeNoteText(subject, area, capacity);
}

STATUS Render(ZelkJobContext* job) {
  job->DocCount = Counter(job, kCounterDocuments);
  return RenderMessageEntry(job);
}

bool ShowsEachDocument(const ZelkJobContext* job) { return DebugLevel() > 1 || job->ReportInterval == 1; }

void LogSubjectLine(ZelkJobContext* job, DWORD number) {
  char subject[kLogSafeTextSize];
  ReadSubject(job->SourceNote, subject, sizeof subject);
  AddInLogMessageText("%s:  %s document %ld. Subject: %s", NOERROR, TaskName(),
                      job->JobMode == kJobModeConvert ? "Converted" : "Processed", static_cast<long>(number),
                      subject);
}

// The pass of the current ProcessDatabase call. The search callback is
// handed only the job; the add-in runs one pass at a time, on one thread.
Pass* g_pass = nullptr;

std::string UnidText(const ZelkJobContext* job) {
  char text[kIdPairTextSize];
  return FormatIdPair(job->ExportUnid, text, sizeof text, false, false) != 0 ? std::string(text) : std::string();
}

// An archive run passes over a document the target holds a copy of (a run
// after a stop, a kill or a full disk goes on where that one ended).
bool AlreadyArchived(Pass& pass) {
  ZelkJobContext* job = pass.job;
  if (job->JobMode != kJobModeArchive || pass.archived.count(UnidText(job)) == 0) return false;
  job->ArchivedBefore += 1;
  Counter(job, kCounterSkipped) += 1;
  return true;
}

// What a rendering's status means for the run: a stop request ends the run
// before the next document; a failure (not a message the processor passed
// over on purpose) counts as an error, with the line that names the note;
// an archived document is remembered. A failed export stream ends the run.
void TakeOutcome(Pass& pass, STATUS s, NOTEID id, const char* subjectRead) {
  ZelkJobContext* job = pass.job;
  if (s == nnstatus::kStopRequested) {
    if (DebugLevel() > 0) AddInLogMessageText("%s: Terminated", NOERROR, TaskName());
    job->StopPending = 1;
  } else if (s != NOERROR && job->PassedOver == 0) {
    Counter(job, kCounterErrors) += 1;
    Counter(job, kCounterSkipped) += 1;
    char subject[kLogSafeTextSize];
    if (subjectRead == nullptr || subjectRead[0] == '\0') {
      subjectRead = ReadSubject(job->SourceNote, subject, sizeof subject);
    }
    AddInLogMessageText("%s: Failed to process load logic for Note 0x%x '%s'", s, TaskName(),
                        static_cast<unsigned>(id), subjectRead);
  } else if (s == NOERROR && job->JobMode == kJobModeArchive) {
    pass.archived.insert(UnidText(job));
  }
  if (!pass.outputFailed && ExportStreamFailed(job)) {
    pass.outputFailed = true;
    // The message the stream failed on is not whole in it.
    if (s == NOERROR) {
      Counter(job, kCounterErrors) += 1;
      Counter(job, kCounterSkipped) += 1;
    }
  }
}

// True when the run must end before the next document: a stop came with
// the last one, or the export stream failed.
bool RunEnds(Pass& pass) {
  if (pass.outputFailed) return true;
  if (pass.job->StopPending == 0) return false;
  pass.stopped = true;
  return true;
}

void LogCheckedSoFar(const ZelkJobContext* job) {
  DWORD seen = Counter(job, kCounterDocuments);
  if (job->ReportInterval == 0 || seen % job->ReportInterval != 0) return;
  AddInLogMessageText("%s: %ld documents checked so far, of which %ld were converted and %ld skipped.", NOERROR,
                      TaskName(), static_cast<long>(seen), static_cast<long>(Counter(job, kCounterConverted)),
                      static_cast<long>(Counter(job, kCounterSkipped)));
}

void CountUnopened(ZelkJobContext* job) {
  Counter(job, kCounterSkipped) += 1;
  Counter(job, kCounterErrors) += 1;
}

LONG SecondsSince(const TIMEDATE& start) {
  TIMEDATE now;
  OSCurrentTIMEDATE(&now);
  return TimeDateDifference(&now, &start);
}

// -- search run: every document, or those a rule selects ---------------------------

// The compiled selection formula of a rule scope into *formula; 546 for a
// missing or over-long rule, the compile status for one that does not
// compile (each with its line).
STATUS CompileScopeRule(const ZelkJobContext* job, FORMULAHANDLE* formula) {
  char setting[sizeof "ZELKScope" + sizeof job->ScopeName];
  std::snprintf(setting, sizeof setting, "ZELKScope%s", job->ScopeName);
  char safeSetting[kLogSafeTextSize];
  LogSafeText(setting, safeSetting, sizeof safeSetting);
  char value[MAXENVVALUE] = "";
  OSGetEnvironmentString(setting, value, sizeof value);
  if (value[0] == '\0') {
    AddInLogMessageText("%s: Unable to find '%s' rule in NOTES.INI", NOERROR, ProductTitle(), safeSetting);
    return nnstatus::kNotFound;
  }
  if (std::strlen(value) > static_cast<std::size_t>(kScopeRuleMax)) {
    AddInLogMessageText("%s: '%s' rule in NOTES.INI is longer than %d characters; it is not used", NOERROR,
                        ProductTitle(), safeSetting, kScopeRuleMax);
    return nnstatus::kNotFound;
  }
  char text[sizeof "SELECT " + kScopeRuleMax + sizeof "; \"\""];
  std::snprintf(text, sizeof text, "%s%s; \"\"", FindTextNoCase(value, "SELECT ") != nullptr ? "" : "SELECT ", value);
  STATUS s = NSFFormulaCompile(nullptr, 0, text, static_cast<WORD>(std::strlen(text)), formula, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
  if (s != NOERROR) {
    char safeText[kLogSafeTextSize];
    AddInLogMessageText("%s: Unable to use '%s' rule. '%s' does not compile", s, ProductTitle(), safeSetting,
                        LogSafeText(text, safeText, sizeof safeText));
    *formula = NULLHANDLE;
  }
  return s;
}

STATUS SearchRun(Pass& pass) {
  ZelkJobContext* job = pass.job;
  FORMULAHANDLE formula = NULLHANDLE;
  if (job->ScopeKind == kScopeRule) {
    if (STATUS s = CompileScopeRule(job, &formula); s != NOERROR) return s;
  }
  AtScopeEnd freeFormula{[formula] {
    if (formula != NULLHANDLE) OSMemFree(formula);
  }};
  PrepareDocument(pass);
  STATUS s = NSFSearch(pass.db, formula, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, LoadNoteCallback, job, nullptr);
  CloseNote(job);
  ClearDocument(job);
  // The runner's own ends of a search: the limit, a stop, a failed stream
  // (each said by its own line).
  const bool endedByRunner = s == kLimitReached || (s == nnstatus::kStopRequested && pass.stopped) ||
                             (s == nnstatus::kFileIo && pass.outputFailed);
  if (endedByRunner) s = NOERROR;
  if (s != NOERROR) {
    AddInLogMessageText("%s: Unable to process documents in this scope for %s", s, ProductTitle(), pass.safePath);
  }
  LogRunStatistics(job, pass.path, SecondsSince(pass.start));
  return s;
}

// -- one document by UNID -----------------------------------------------------------

STATUS OneDocumentRun(Pass& pass) {
  ZelkJobContext* job = pass.job;
  DWORD& seen = Counter(job, kCounterDocuments);
  seen += 1;
  PrepareDocument(pass);
  UNID unid;
  std::memcpy(&unid, job->ExportUnid, sizeof unid);
  NOTEID id = 0;
  STATUS s = NSFDbGetNoteInfoByUNID(pass.db, &unid, &id, nullptr, nullptr, nullptr);
  if (s == NOERROR) s = NSFNoteOpenExt(pass.db, id, kOpenRawMime, &job->SourceNote);
  if (s != NOERROR) {
    job->SourceNote = NULLHANDLE;
    CountUnopened(job);
    AddInLogMessageText("%s: Unable to open note by unid.", s, TaskName());
    ClearDocument(job);
    return s;
  }
  if (!AlreadyArchived(pass) && SkipForExport(job, job->SourceNote) == 0) {
    TakeOutcome(pass, Render(job), id, nullptr);
    if (ShowsEachDocument(job)) LogSubjectLine(job, seen);
  }
  CloseNote(job);
  ClearDocument(job);
  LogCheckedSoFar(job);
  // The one document was done: a stop that came with it ends nothing more.
  job->StopPending = 0;
  return NOERROR;
}

// -- view run ------------------------------------------------------------------------

bool LimitReached(const ZelkJobContext* job) {
  return job->DocLimit > 0 && Counter(job, kCounterDocuments) >= job->DocLimit;
}

// One document of a batch: opened, checked, rendered, counted, closed.
void ViewDocument(Pass& pass, NOTEID id, DWORD index, DWORD entries) {
  ZelkJobContext* job = pass.job;
  STATUS s = NSFNoteOpenExt(pass.db, id, kOpenRawMime, &job->SourceNote);
  if (s != NOERROR) {
    job->SourceNote = NULLHANDLE;
    AddInLogMessageText("%s: Unable to open #%ldth note with note id 0x%xd.", s, TaskName(),
                        static_cast<long>(index), static_cast<unsigned>(id));
    return;
  }
  NOTEHANDLE note = job->SourceNote;
  if (job->JobMode < kJobModeExport && GetItemDataType(note, "Body") != TYPE_COMPOSITE) {
    CloseNote(job);
    return;
  }
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  TakeUnid(job, oid);
  DWORD& seen = Counter(job, kCounterDocuments);
  char subject[kLogSafeTextSize] = "";
  bool subjectRead = false;
  if (ShowsEachDocument(job)) {
    ReadSubject(note, subject, sizeof subject);
    subjectRead = true;
    AddInLogMessageText("%s:  Loading document %ld from '%s'. Note: 0x%x Subject: %s", NOERROR, TaskName(),
                        static_cast<long>(seen) + 1, pass.safePath, static_cast<unsigned>(id), subject);
  }
  if (AlreadyArchived(pass) || SkipForExport(job, note) != 0) {
    CloseNote(job);
    return;
  }
  PrepareDocument(pass);
  s = Render(job);
  job->DbHandle = NULLHANDLE;
  job->OptionBuffer = nullptr;
  job->BaseOptions = nullptr;
  TakeOutcome(pass, s, id, subjectRead ? subject : nullptr);
  seen += 1;
  if (pass.memoryRoundup > 0 && seen % pass.memoryRoundup == 0 && job->Session != nullptr) {
    NurvoFreeUpExcess(job->Session, 1, 0);
  }
  if (job->ReportInterval > 0 && (seen % job->ReportInterval == 0 || DebugLevel() > 1)) {
    AddInLogMessageText("%s: Loaded %ld documents from '%s' (%d/%d in current batch). %ld seconds elapsed.", NOERROR,
                        TaskName(), static_cast<long>(seen), pass.safePath, static_cast<int>(index + 1),
                        static_cast<int>(entries), static_cast<long>(SecondsSince(pass.start)));
  }
  CloseNote(job);
  if (seen % 100 == 0) {
    if (AddInShouldTerminate()) {
      job->StopPending = 1;
    } else {
      AddInSetStatusText("%s: Loading %s at doc#%ld", TaskName(), job->ModeName, static_cast<long>(seen));
    }
  }
}

void RunBatch(Pass& pass, const NOTEID* ids, DWORD entries) {
  ZelkJobContext* job = pass.job;
  AddInLogMessageText("%s: Cycling through batch of %ld documents...", NOERROR, TaskName(), static_cast<long>(entries));
  for (DWORD j = 0; j < entries && job->StopCode < kStopRenderingFailed; ++j) {
    if (LimitReached(job)) break;
    if ((ids[j] & kDeletedEntry) != 0) {
      AddInLogMessageText("%s: #%ld is deleted.", NOERROR, TaskName(), static_cast<long>(j));
      continue;
    }
    if (pass.outputFailed) break;
    if (job->StopPending != 0 || AddInShouldTerminate()) {
      job->StopPending = 1;
      pass.stopped = true;
      AddInLogMessageText("%s: Terminated!", nnstatus::kStopRequested, TaskName());
      break;
    }
    ViewDocument(pass, ids[j], j, entries);
  }
}

STATUS ViewRun(Pass& pass) {
  ZelkJobContext* job = pass.job;
  const bool named = job->ViewName[0] != '\0';
  const char* view = named ? job->ViewName : kAllDocumentsView;
  char safeView[kLogSafeTextSize];
  LogSafeText(named ? job->ViewName : "All Documents", safeView, sizeof safeView);
  NOTEID viewId = 0;
  STATUS s = NIFFindDesignNoteExt(pass.db, view, NOTE_CLASS_VIEW, "-G40n^", &viewId, 0);
  if (s != NOERROR) {
    AddInLogMessageText("%s: Unable to open %s view for '%s'", s, ProductTitle(), safeView, pass.safePath);
    return s;
  }
  AddInLogMessageText("%s: Opening the %s view for loading in %s...", NOERROR, TaskName(), safeView, pass.safePath);
  HCOLLECTION collection = 0;
  s = NIFOpenCollection(pass.db, pass.db, viewId, 0, NULLHANDLE, &collection, nullptr, nullptr, nullptr, nullptr);
  if (s != NOERROR) {
    AddInLogMessageText("%s: Failed to open collection", s, TaskName());
    return s;
  }
  AtScopeEnd closeCollection{[collection] { NIFCloseCollection(collection); }};
  COLLECTIONPOSITION position{};
  position.Tumbler[0] = 1;
  bool first = true;
  bool started = false;
  for (;;) {
    DHANDLE buffer = NULLHANDLE;
    DWORD returned = 0;
    WORD signal = 0;
    s = NIFReadEntries(collection, &position, NAVIGATE_NEXT, first ? 0 : 1, NAVIGATE_NEXT, 0xFFFFFFFF,
                       READ_MASK_NOTEID, &buffer, nullptr, nullptr, &returned, &signal);
    first = false;
    AtScopeEnd freeBuffer{[buffer] {
      if (buffer != NULLHANDLE) OSMemFree(buffer);
    }};
    if (s != NOERROR) {
      AddInLogMessageText("%s: Failed to read collection...", s, TaskName());
      return s;
    }
    if (returned > 0 && buffer != NULLHANDLE) {
      const NOTEID* ids = static_cast<const NOTEID*>(OSLockObject(buffer));
      AtScopeEnd unlock{[buffer] { OSUnlockObject(buffer); }};
      if (!started) {
        OSCurrentTIMEDATE(&pass.start);
        started = true;
      }
      RunBatch(pass, ids, returned);
    }
    const bool moreEntries = (signal & SIGNAL_MORE_TO_DO) != 0 && job->StopCode < kStopRenderingFailed &&
                             !LimitReached(job) && !pass.outputFailed;
    if (!moreEntries) break;
    if (pass.stopped || job->StopPending != 0 || AddInShouldTerminate()) {
      // Entries are left unread: the run did not reach its end.
      job->StopPending = 1;
      pass.stopped = true;
      break;
    }
  }
  LogRunStatistics(job, pass.path, SecondsSince(pass.start));
  AddInSetStatusText("%s: Loaded '%s'.", TaskName(), pass.safePath);
  return NOERROR;
}

// The UNIDs of the documents an archive target holds copies of, read once
// per pass. 0, or the status of a search that failed (the run must not go
// on: it would copy documents a second time).
STATUS CollectArchivedSource(void* context, SEARCH_MATCH* match, ITEM_TABLE*) {
  Pass* pass = static_cast<Pass*>(context);
  if ((match->SERetFlags & SE_FMATCH) == 0) return NOERROR;
  NOTEHANDLE note = NULLHANDLE;
  STATUS s = NSFNoteOpen(pass->job->TargetDbHandle, match->ID.NoteID, 0, &note);
  if (s == nnstatus::kNotFound) return NOERROR;  // deleted meanwhile
  if (s != NOERROR) return s;
  char source[kIdPairTextSize] = "";
  if (NSFItemGetText(note, kArchiveSourceItem, source, sizeof source) > 0) pass->archived.insert(source);
  NSFNoteClose(note);
  return NOERROR;
}

STATUS ReadArchivedSources(Pass& pass) {
  const STATUS s = NSFSearch(pass.job->TargetDbHandle, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                             CollectArchivedSource, &pass, nullptr);
  if (s != NOERROR) {
    AddInLogMessageText("%s: Unable to read the archive database; nothing archived from %s", s, ProductTitle(),
                        pass.safePath);
  }
  return s;
}

// The last line of a run a stop request ended early, and its status.
STATUS RunStopped(Pass& pass) {
  AddInLogMessageText("%s: Stopped on request after %ld documents of '%s'; the rest were not processed", NOERROR,
                      TaskName(), static_cast<long>(Counter(pass.job, kCounterDocuments)), pass.safePath);
  return nnstatus::kStopRequested;
}

STATUS BatchRun(Pass& pass) {
  ZelkJobContext* job = pass.job;
  char roundup[11] = "";
  if (OSGetEnvironmentString("ZELKMemoryRoundup", roundup, sizeof roundup)) {
    pass.memoryRoundup = static_cast<WORD>(std::atoi(roundup));
  }
  AddInSetStatusText("%s: Loading %s", TaskName(), job->ModeName);
  if (job->JobMode == kJobModeArchive) {
    if (STATUS s = pass.archiveLock.Take(job->TargetDbHandle); s != NOERROR) {
      if (s != nnstatus::kStopRequested) return s;
      pass.stopped = true;
      return RunStopped(pass);
    }
    if (STATUS s = ReadArchivedSources(pass); s != NOERROR) return s;
  }
  STATUS s = NOERROR;
  if (job->ScopeKind == kScopeAll || job->ScopeKind == kScopeRule) {
    s = SearchRun(pass);
  } else if (job->ScopeKind == kScopeOneDocument) {
    s = OneDocumentRun(pass);
  } else {
    s = ViewRun(pass);
  }
  if (s != NOERROR) return s;
  if (pass.outputFailed) return nnstatus::kFileIo;
  return pass.stopped ? RunStopped(pass) : NOERROR;
}

// A failed open in the monitor mode is logged once until the mail box opens.
bool g_monitorOpenFailureLogged = false;

} // namespace

RenderMessageFn RenderMessageEntry = RenderMessage;

STATUS ProcessDatabase(ZelkJobContext* job, const char* path, const char* extraOptions) {
  if (job == nullptr || path == nullptr) return nnstatus::kMissingArgument;
  Pass pass;
  pass.job = job;
  pass.path = path;
  pass.extraOptions = extraOptions;
  LogSafeText(path, pass.safePath, sizeof pass.safePath);
  for (DWORD& c : job->Counters) c = 0;
  job->ArchivedBefore = 0;
  job->StopPending = 0;
  job->PassedOver = 0;
  Pass* const outer = g_pass;
  g_pass = &pass;
  AtScopeEnd restore{[outer] { g_pass = outer; }};
  if (job->JobMode >= kJobModeLoad) OSCurrentTIMEDATE(&pass.start);
  STATUS s = NSFDbOpen(path, &pass.db);
  if (s != NOERROR) {
    pass.db = NULLHANDLE;
    if (job->JobMode > kJobModeMonitor) {
      AddInLogMessageText("%s: Failed to load %s.", s, TaskName(), pass.safePath);
    } else if (!g_monitorOpenFailureLogged) {
      g_monitorOpenFailureLogged = true;
      AddInLogMessageText("%s: Failed to load %s.", s, TaskName(), pass.safePath);
    }
    return s;
  }
  if (job->JobMode == kJobModeMonitor) g_monitorOpenFailureLogged = false;
  if (job->JobMode > kJobModeMonitor && FindTextNoCase(path, ".box") != nullptr) {
    AddInLogMessageText("%s: Switching off Load mode for '%s' because it is a mail.box", NOERROR, ProductTitle(),
                        pass.safePath);
    job->JobMode = kJobModeMonitor;
  }
  if (job->JobMode != kJobModeJournal) {
    pass.properties = AllocTracked(job, __LINE__, kTagServer, kPropertiesBlockSize);
    if (pass.properties == nullptr || pass.properties->LockedPointer == nullptr) {
      AddInLogMessageText("%s: Failed to allocate space for properties", NOERROR, ProductTitle());
      if (pass.properties != nullptr && pass.properties->LockedPointer == nullptr) pass.properties = nullptr;
      return nnstatus::kNoMemory;
    }
    std::memset(pass.properties->LockedPointer, 0, kPropertiesBlockSize);
  }
  if (job->JobMode >= kJobModeLoad) {
    s = BatchRun(pass);
  } else if (job->JobMode == kJobModeJournal) {
    s = CompleteDeferredJournals(job, pass.db, pass.safePath);
  } else {
    s = ReleaseHeldMail(job, pass.db, pass.path, static_cast<char*>(pass.properties->LockedPointer), extraOptions);
  }
  return s;
}

STATUS LoadNoteCallback(void* context, SEARCH_MATCH* match, ITEM_TABLE*) {
  ZelkJobContext* job = static_cast<ZelkJobContext*>(context);
  if (job == nullptr || match == nullptr || (match->SERetFlags & SE_FMATCH) == 0) return NOERROR;
  if (LimitReached(job)) return kLimitReached;
  Pass* pass = g_pass != nullptr && g_pass->job == job ? g_pass : nullptr;
  if (pass != nullptr && RunEnds(*pass)) return pass->outputFailed ? nnstatus::kFileIo : nnstatus::kStopRequested;
  if (pass == nullptr && job->StopPending != 0) return nnstatus::kStopRequested;
  DWORD& seen = Counter(job, kCounterDocuments);
  seen += 1;
  const NOTEID id = match->ID.NoteID;
  STATUS s = NSFNoteOpenExt(job->DbHandle, id, kOpenRawMime, &job->SourceNote);
  if (s != NOERROR) {
    job->SourceNote = NULLHANDLE;
    CountUnopened(job);
    AddInLogMessageText("%s: Unable to open #%ldth note with note id 0x%xd.", s, TaskName(), static_cast<long>(seen),
                        static_cast<unsigned>(id));
    return NOERROR;
  }
  TakeUnid(job, match->OriginatorID);
  const bool archived = pass != nullptr && AlreadyArchived(*pass);
  if (!archived && SkipForExport(job, job->SourceNote) == 0) {
    const STATUS s = Render(job);
    if (pass != nullptr) {
      TakeOutcome(*pass, s, id, nullptr);
    } else if (s == nnstatus::kStopRequested) {
      job->StopPending = 1;
    }
    // A stop ends the search before the next document; a search that has
    // none left has reached its end.
    if (s != nnstatus::kStopRequested && ShowsEachDocument(job)) LogSubjectLine(job, seen);
  }
  LogCheckedSoFar(job);
  CloseNote(job);
  return NOERROR;
}

STATUS CollectMatchingNoteId(void* context, SEARCH_MATCH* match, ITEM_TABLE*) {
  if (context == nullptr || match == nullptr) return nnstatus::kMissingArgument;
  if ((match->SERetFlags & SE_FMATCH) == 0) return NOERROR;
  DHANDLE table = *static_cast<DHANDLE*>(context);
  STATUS s = IDInsert(table, match->ID.NoteID, nullptr);
  return s == NOERROR ? NOERROR : static_cast<STATUS>(s & 0x3FFF);
}

const char* ReadSubjectForLog(NOTEHANDLE note, char* area, std::size_t capacity) {
  return ReadSubject(note, area, capacity);
}
