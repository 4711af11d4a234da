// The add-in's command line: options into the job context and the task
// state, the process title from a file argument, and the outputs of a
// one-shot export.
//
// Options are matched without regard to case, in the order of kOptions;
// the first match wins. "Prefix" options take the rest of the argument as
// their value. Anything that matches no option (file names, the values
// after the scope words) is left for the main loop. An error logs one line
// and ends the reading: the task then shuts down without a pass.
#include "addin/addin_task.h"
#include "addin/child_supervision.h"
#include "addin/job_runner.h"

#include "EngineServices.h"
#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* TaskName() { return CurrentProduct().ShortName; }

// "%s: %s is longer than %d characters", then a refusal.
STATUS RefuseLongValue(const char* option, int limit) {
  AddInLogMessageText("%s: %s is longer than %d characters", NOERROR, TaskName(), option, limit);
  return kCommandLineRefused;
}

STATUS Refuse(const char* format) __attribute__((format(printf, 1, 0)));
STATUS Refuse(const char* format) {
  AddInLogMessageText(format, NOERROR, TaskName());
  return kCommandLineRefused;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

bool EqualsNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Decimal integer with the usual leading-sign rules, read to the first
// character that is not a digit; nothing readable gives 0.
DWORD ReadInteger(const char* text) { return static_cast<DWORD>(std::strtol(text, nullptr, 10)); }

// One group of eight hexadecimal digits, converted to its first character
// that is not one.
DWORD ReadHexGroup(const char* group) {
  DWORD value = 0;
  for (int i = 0; i < 8; ++i) {
    char c = group[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) break;
    value = value << 4 | static_cast<DWORD>(digit);
  }
  return value;
}

// The UNID text form: File's high and low words, then Note's high and low.
// ExportUnid holds the UNID as stored: File low, File high, Note low, Note high.
void ReadUnidText(const char* text, DWORD (&unid)[4]) {
  unid[1] = ReadHexGroup(text);
  unid[0] = ReadHexGroup(text + 8);
  unid[3] = ReadHexGroup(text + 16);
  unid[2] = ReadHexGroup(text + 24);
}

// Copies value into a field when it fits limit characters.
template <std::size_t N>
bool SetBounded(char (&field)[N], const char* value, int limit) {
  static_assert(N > 0);
  if (std::strlen(value) > static_cast<std::size_t>(limit) || std::strlen(value) >= N) return false;
  CopyFixedText(field, value);
  return true;
}

bool EndsWithSeparator(const char* text) {
  std::size_t n = std::strlen(text);
  return n != 0 && (text[n - 1] == '/' || text[n - 1] == '\\');
}

STATUS ReadDirectory(ZelkJobContext* job, const char* value) {
  if (std::strlen(value) > static_cast<std::size_t>(kDirectoryMax)) return RefuseLongValue("-dir:", kDirectoryMax);
  if (CreateDirectoryPath(value) == 0) {
    char safe[kLogSafeTextSize];
    AddInLogMessageText("%s: Could not access or create create -dir:directory '%s'", NOERROR, TaskName(),
                        LogSafeText(value, safe, sizeof safe));
    return kCommandLineRefused;
  }
  CopyFixedText(job->ExportDirectory, value);
  if (!EndsWithSeparator(value)) std::strcat(job->ExportDirectory, "/");
  return NOERROR;
}

STATUS ReadFormat(ZelkJobContext* job, const char* value) {
  if (EqualsNoCase(value, "mbox") || EqualsNoCase(value, ".mbox")) {
    job->ExportFormat = kExportMbox;
    return NOERROR;
  }
  if (EqualsNoCase(value, "eml") || EqualsNoCase(value, ".eml")) {
    job->ExportFormat = kExportEml;
    return NOERROR;
  }
  return Refuse("%s: -fmt is restricted to -fmt:eml or -fmt:mbox in this version");
}

STATUS ReadTargetDatabase(ZelkJobContext* job, const char* value) {
  if (std::strlen(value) > static_cast<std::size_t>(kFileNameMax)) return RefuseLongValue("-targetdb:", kFileNameMax);
  if (job->TargetDbHandle != NULLHANDLE) {
    NSFDbClose(job->TargetDbHandle);
    job->TargetDbHandle = NULLHANDLE;
  }
  DBHANDLE db = NULLHANDLE;
  if (STATUS s = NSFDbOpen(value, &db); s != NOERROR) {
    // The archive never makes its target: the line says which database and
    // why, so that the administrator can create it.
    char safe[kLogSafeTextSize];
    LogSafeText(value, safe, sizeof safe);
    if (ERR(s) == nnstatus::kFileNotFound) {
      AddInLogMessageText(
          "%s: invalid -targetdb specified for -archive: '%s' does not exist; create it first",
          NOERROR, TaskName(), safe);
    } else {
      AddInLogMessageText("%s: invalid -targetdb specified for -archive: '%s' did not open", s,
                          TaskName(), safe);
    }
    return kCommandLineRefused;
  }
  job->TargetDbHandle = db;
  return NOERROR;
}

// The words after "-scope:"; next is the argument that follows, or null.
STATUS ReadScope(ZelkJobContext* job, const char* word, const char* next) {
  if (EqualsNoCase(word, "all")) {
    job->ScopeKind = kScopeAll;
  } else if (EqualsNoCase(word, "unid") || EqualsNoCase(word, "universalid")) {
    job->ScopeKind = kScopeOneDocument;
    if (next == nullptr || std::strlen(next) != static_cast<std::size_t>(kUnidTextLength)) {
      return Refuse("%s: -scope:unid requires a valid unique id as next parameter");
    }
    ReadUnidText(next, job->ExportUnid);
  } else if (EqualsNoCase(word, "view") || EqualsNoCase(word, "folder")) {
    job->ScopeKind = kScopeView;
    const char* name = next != nullptr ? next : kAllDocumentsView;
    if (!SetBounded(job->ScopeName, name, kScopeNameMax) || !SetBounded(job->ViewName, name, kScopeNameMax)) {
      return RefuseLongValue("-scope:", kScopeNameMax);
    }
  } else if (EqualsNoCase(word, "rule")) {
    job->ScopeKind = kScopeRule;
    if (next != nullptr && !SetBounded(job->ScopeName, next, kScopeNameMax)) {
      return RefuseLongValue("-scope:", kScopeNameMax);
    }
  }
  if (job->ScopeKind == kScopeNone) return Refuse("%s -scope parameter required and must appear before -convert");
  if (job->JobMode >= kJobModeLoad) {
    return Refuse("%s: -convert cannot be combined with other action mode parameters such as -export");
  }
  return NOERROR;
}

// The action options and what each checks before it is taken.
struct ActionOption {
  const char* text;
  bool whole;
  WORD mode;
  const char* noScope;      // line when no scope was given; null: no test
  const char* conflict;     // line when an action mode is already chosen; null: no test
  const char* initiated;    // status text of a one-shot task
};

constexpr ActionOption kActions[] = {
    {"-archive", true, kJobModeArchive, "%s: -scope parameter required and must appear before -archive",
     "%s: -archive cannot be combined with other action mode parameters such as -convert",
     "%s: Archive Mode initiated."},
    {"-convert", false, kJobModeConvert, "%s: -scope parameter required and must appear before -convert",
     "%s: -convert cannot be combined with other action mode parameters such as -export",
     "%s: Convert Mode initiated."},
    {"-export", true, kJobModeExport, "%s: -scope parameter required and must appear before -export", nullptr,
     "%s: Export Mode initiated."},
    {"-forward", false, kJobModeForward, "%s: -scope parameter required and must appear before -forward",
     "%s: -forward cannot be combined with other action mode parameters such as -convert",
     "%s: Forward Mode initiated."},
    {"-load", true, kJobModeLoad, nullptr, nullptr, "%s: Load Mode initiated."},
};

const ActionOption* MatchAction(const char* argument) {
  for (const ActionOption& a : kActions) {
    if (a.whole ? EqualsNoCase(argument, a.text) : StartsWithNoCase(argument, a.text)) return &a;
  }
  return nullptr;
}

// Opens the export stream or the error log of a one-shot export. A mbox
// stream that does not open refuses the task: its documents would be
// counted as exported to nowhere.
STATUS OpenExportOutputs(ZelkJobContext* job, const char* argument) {
  if (job->ExportDirectory[0] == '\0') {
    // Messages go to standard output; the log's console echo goes to
    // standard error, so no log line mixes into them.
    if (job->ExportFormat == kExportMbox) {
      job->ExportFile = stdout;
      if (HookDebugLevel.load() > 0) AddInLogMessageText("%s: Pipeline opened output to stdout", NOERROR, TaskName());
    }
    return NOERROR;
  }
  char path[kFileNameSize];
  if (!BuildExportPath(job->ExportDirectory, argument, job->ExportFormat, path)) {
    return RefuseLongValue("the export path", kFileNameMax);
  }
  char safe[kLogSafeTextSize];
  LogSafeText(path, safe, sizeof safe);
  // An error log is made exclusively first: one the job made is removed
  // when nothing is written to it, a file that was there is kept. An empty
  // one (left by a run that was killed) holds nothing to keep: it is taken
  // as this job's own.
  std::FILE* file = job->ExportFormat == kExportMbox ? nullptr : std::fopen(path, "wbx");
  job->ErrorLogMade = file != nullptr;
  if (file == nullptr && job->ExportFormat != kExportMbox) {
    struct stat there {};
    job->ErrorLogMade = ::stat(path, &there) == 0 && S_ISREG(there.st_mode) && there.st_size == 0;
  }
  if (file == nullptr) file = std::fopen(path, "wb");
  if (file != nullptr) CopyFixedText(job->ExportPath, path);
  if (job->ExportFormat == kExportMbox) {
    if (file == nullptr) {
      AddInLogMessageText("%s: Pipeline output failed with %s", NOERROR, TaskName(), safe);
      return kCommandLineRefused;
    }
    job->ExportFile = file;
    AddInLogMessageText("%s: Pipeline opened output to %s", NOERROR, TaskName(), safe);
    return NOERROR;
  }
  if (file == nullptr) {
    AddInLogMessageText("%s: Failed to open %s for logging errors", NOERROR, TaskName(), safe);
    return NOERROR;
  }
  job->ErrorLogFile = file;
  job->ErrorLogCount = 0;
  AddInLogMessageText("%s: Logging errors to %s", NOERROR, TaskName(), safe);
  return NOERROR;
}

void CloseExportStream(ZelkJobContext* job) {
  if (job->ExportFile != nullptr && job->ExportFile != stdout) std::fclose(job->ExportFile);
  job->ExportFile = nullptr;
}

STATUS TakeAction(AddInTaskState* task, ZelkJobContext* job, const ActionOption& action, int index) {
  if (action.noScope != nullptr && job->ScopeKind == kScopeNone) return Refuse(action.noScope);
  if (action.conflict != nullptr && job->JobMode >= kJobModeLoad) return Refuse(action.conflict);
  if (action.mode == kJobModeArchive && job->TargetDbHandle == NULLHANDLE) {
    return Refuse("%s: -targetdb parameter required and must appear before -archive");
  }
  if (action.mode == kJobModeForward && job->JournalRecipient[0] == '\0') {
    return Refuse("%s: -sendto parameter required and must appear before -forward");
  }
  job->JobMode = action.mode;
  if (action.mode == kJobModeExport && job->ExportFormat != kExportEml) job->ExportFormat = kExportMbox;
  if (action.mode == kJobModeForward && job->DocLimit == 0) {
    job->DocLimit = 10;
    AddInLogMessageText("%s: -forward limited to 10 emails unless -max parameter is added", NOERROR, TaskName());
  }
  task->NextFileIndex = index + 1;
  if (index + 1 == task->ArgCount - 1) {
    const char* file = task->Args[index + 1];
    if (std::strlen(file) > static_cast<std::size_t>(kFileNameMax)) return RefuseLongValue("the file name", kFileNameMax);
    task->OneShot = true;
    AddInSetStatusText(action.initiated, TaskName());
    CopyFixedText(task->FileName, file);
    DeriveProcessTitle(file, job->ModeName, kTitleMax + 1);
    task->TitleGiven = true;
    if (action.mode == kJobModeExport) return OpenExportOutputs(job, file);
    if (action.mode != kJobModeLoad) CloseExportStream(job);
    return NOERROR;
  }
  if (action.mode == kJobModeLoad && index + 1 < task->ArgCount && task->MultiProcess == 1) {
    StartLoadChildren(task, job, index + 1);
    if (task->ChildCount > 0) {
      AddInSetStatusText("%s: Managing %d load processes", TaskName(), task->ChildCount);
      task->OneShot = false;
    }
  }
  return NOERROR;
}

STATUS TakeMailBox(AddInTaskState* task, ZelkJobContext* job, int index) {
  const char* file = index + 1 < task->ArgCount ? task->Args[index + 1] : kDefaultMailBox;
  if (std::strlen(file) > static_cast<std::size_t>(kFileNameMax)) return RefuseLongValue("the file name", kFileNameMax);
  job->JobMode = kJobModeMonitor;
  task->OneShot = true;
  task->NextFileIndex = index + 1;
  CopyFixedText(task->FileName, file);
  CopyTextBounded(job->ModeName, kTitleMax + 1, file);
  task->TitleGiven = true;
  AddInSetStatusText("%s: Mailbox monitor initiated.", TaskName());
  char safe[kLogSafeTextSize];
  AddInLogMessageText("%s: Process monitoring %s", NOERROR, TaskName(), LogSafeText(file, safe, sizeof safe));
  return NOERROR;
}

STATUS ReadArgument(AddInTaskState* task, ZelkJobContext* job, ZelkSettings* settings, int index) {
  const char* arg = task->Args[index];
  const char* next = index + 1 < task->ArgCount ? task->Args[index + 1] : nullptr;
  if (StartsWithNoCase(arg, "-dir:")) return ReadDirectory(job, arg + 5);
  if (StartsWithNoCase(arg, "-bcc:")) {
    return SetBounded(job->DefaultBcc, arg + 5, kAddressMax) ? NOERROR : RefuseLongValue("-bcc:", kAddressMax);
  }
  if (StartsWithNoCase(arg, "-fmt:")) return ReadFormat(job, arg + 5);
  if (StartsWithNoCase(arg, "-jrn:")) {
    if (settings != nullptr) settings->JournalingWithEnvelope = static_cast<WORD>(ReadInteger(arg + 5));
    return NOERROR;
  }
  if (StartsWithNoCase(arg, "-sendto:")) {
    return SetBounded(job->JournalRecipient, arg + 8, kAddressMax) ? NOERROR : RefuseLongValue("-sendto:", kAddressMax);
  }
  if (StartsWithNoCase(arg, "-targetdb:")) return ReadTargetDatabase(job, arg + 10);
  if (StartsWithNoCase(arg, "-scope:")) return ReadScope(job, arg + 7, next);
  if (const ActionOption* action = MatchAction(arg)) return TakeAction(task, job, *action, index);
  if (EqualsNoCase(arg, "-mbox")) return TakeMailBox(task, job, index);
  if (StartsWithNoCase(arg, "-d")) {
    job->JobMode = kJobModeMonitor;
    const char* target = arg + 2;
    char safe[kLogSafeTextSize];
    if (std::strlen(target) >= 4) {
      AddInLogMessageText("%s: Pipeline set to output to %s", NOERROR, TaskName(), LogSafeText(target, safe, sizeof safe));
    } else {
      AddInLogMessageText("%s: Pipeline set to output to current directory", NOERROR, TaskName());
    }
    return NOERROR;
  }
  if (StartsWithNoCase(arg, "-v")) {
    return SetBounded(job->ViewName, arg + 2, kShortViewNameMax) ? NOERROR : RefuseLongValue("-v", kShortViewNameMax);
  }
  if (StartsWithNoCase(arg, "-max")) {
    job->DocLimit = arg[4] == '\0' ? 100 : ReadInteger(arg + 4);
    AddInLogMessageText("%s: Pipeline output limited to %ld documents", NOERROR, TaskName(),
                        static_cast<long>(job->DocLimit));
    return NOERROR;
  }
  if (StartsWithNoCase(arg, "-r")) job->ReportInterval = ReadInteger(arg + 2);
  return NOERROR;
}

// Arguments that begin like an option but are none: every option the
// reader knows, matched as ReadArgument matches them.
constexpr const char* kPrefixOptions[] = {"-dir:", "-bcc:", "-fmt:", "-jrn:", "-sendto:", "-targetdb:",
                                          "-scope:", "-d", "-v", "-max", "-r"};

bool IsOption(const char* arg) {
  if (EqualsNoCase(arg, "-mbox") || MatchAction(arg) != nullptr) return true;
  for (const char* prefix : kPrefixOptions) {
    if (StartsWithNoCase(arg, prefix)) return true;
  }
  return false;
}

// The scope words whose value is the next argument, which may begin with '-'.
bool TakesNextArgument(const char* arg) {
  if (!StartsWithNoCase(arg, "-scope:")) return false;
  const char* word = arg + 7;
  return EqualsNoCase(word, "unid") || EqualsNoCase(word, "universalid") || EqualsNoCase(word, "view") ||
         EqualsNoCase(word, "folder") || EqualsNoCase(word, "rule");
}

// The file of a database as the platform opens it: device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

// The identity of the open database's file; false when it cannot be read.
bool IdentityOf(DBHANDLE db, FileIdentity* identity) {
  char file[MAXPATH] = "";
  struct stat st {};
  if (NSFDbPathGet(db, nullptr, file) != NOERROR || ::stat(file, &st) != 0) return false;
  *identity = {st.st_dev, st.st_ino};
  return true;
}

// An archive into its own source copies every document again on each run
// (copies of the copies): a file of the batch that is the target, however
// it is spelled (relative or absolute, "./", "..", '\', a link, a replica
// ID), refuses the command line. The files are the ones the main loop will
// take. A file that does not open is not the target (which is open); its
// pass says why. One that cannot be opened for want of memory cannot be
// told from it, and refuses too.
STATUS RefuseArchiveIntoSource(const AddInTaskState* task, const ZelkJobContext* job) {
  if (job->JobMode != kJobModeArchive || job->TargetDbHandle == NULLHANDLE) return NOERROR;
  FileIdentity target;
  if (!IdentityOf(job->TargetDbHandle, &target)) return NOERROR;
  char canonical[MAXPATH] = "";
  NSFDbPathGet(job->TargetDbHandle, canonical, nullptr);
  for (int index = task->NextFileIndex; index > 0 && index < task->ArgCount; ++index) {
    const char* file = task->Args[index];
    if (file == nullptr || file[0] == '-' || std::strlen(file) < 4) break;
    DBHANDLE db = NULLHANDLE;
    const STATUS s = NSFDbOpen(file, &db);
    FileIdentity source;
    const bool same = s == NOERROR && IdentityOf(db, &source) && source.device == target.device &&
                      source.inode == target.inode;
    if (s == NOERROR) NSFDbClose(db);
    char safeFile[kLogSafeTextSize];
    char safeTarget[kLogSafeTextSize];
    LogSafeText(file, safeFile, sizeof safeFile);
    LogSafeText(canonical, safeTarget, sizeof safeTarget);
    if (same) {
      AddInLogMessageText("%s: -archive cannot copy '%s' into itself: it is the -targetdb '%s'", NOERROR, TaskName(),
                          safeFile, safeTarget);
      return kCommandLineRefused;
    }
    if (ERR(s) == nnstatus::kNoMemory) {
      AddInLogMessageText("%s: -archive cannot tell '%s' from the -targetdb '%s'", s, TaskName(), safeFile,
                          safeTarget);
      return kCommandLineRefused;
    }
  }
  return NOERROR;
}

} // namespace

STATUS RefuseUnknownOptions(int argc, char* argv[]) {
  for (int index = 1; index < argc; ++index) {
    const char* arg = argv[index];
    if (arg == nullptr) continue;
    if (TakesNextArgument(arg)) {
      ++index;
      continue;
    }
    if (arg[0] != '-' || IsOption(arg)) continue;
    char safe[kLogSafeTextSize];
    AddInLogMessageText("%s: unknown option '%s'; -? lists the options", NOERROR, TaskName(),
                        LogSafeText(arg, safe, sizeof safe));
    return kCommandLineRefused;
  }
  return NOERROR;
}

extern "C" const char* AddInUsage() {
  return "usage: nZKJrnProc64 [=NOTESINI] [OPTION...] [ACTION FILE...]\n"
         "Without an action it is the server task and reads no FILE: every second\n"
         "it completes the journals the hook left to the router, the router's\n"
         "copies in the journaling database (notes.ini ZELKJournalingDB, else\n"
         "RouterJournalDB; while neither opens it logs \"Failed to load .\" every\n"
         "second), until it is told to stop: ndb tell nZKJrnProc64 quit, SIGTERM\n"
         "or SIGINT. With -d and ZELKMultiProcess=1 it is a manager that watches\n"
         "mail1.box to mail10.box with one -mbox child each.\n"
         "Actions on the documents of FILE chosen by the scope (one file: one run):\n"
         "  -load FILE...           render the messages of each file, nothing saved\n"
         "  -convert FILE...        convert the messages and save them\n"
         "  -export FILE...         write the messages to an mbox stream or .eml files\n"
         "  -archive FILE...        copy the messages into -targetdb:; a run again\n"
         "                          copies only those not copied there before\n"
         "  -forward FILE...        send the messages to -sendto: (10 unless -max)\n"
         "  -mbox [MAILBOX]         every second, release the messages of one mail box\n"
         "                          (default mail.box) held for the add-in, until it is\n"
         "                          told to stop; other held messages stay held\n"
         "Scope, given before the action:\n"
         "  -scope:all              every document\n"
         "  -scope:rule NAME        the documents the selection formula in notes.ini\n"
         "                          ZELKScopeNAME selects (NAME names the setting, it\n"
         "                          is no formula): with ZELKScopeMemos=Form = \"Memo\",\n"
         "                          -scope:rule Memos -export mail/me.nsf\n"
         "  -scope:view NAME        the documents of a view (also -scope:folder)\n"
         "  -scope:unid UNID        one document, by its 32-digit universal ID\n"
         "Settings:\n"
         "  -fmt:eml | -fmt:mbox    export format (default mbox)\n"
         "  -dir:DIRECTORY          export folder, created when missing\n"
         "  -targetdb:DATABASE      the archive's target database, which must exist\n"
         "                          (create it first: ndb create DATABASE)\n"
         "  -sendto:ADDRESS         the forward recipient\n"
         "  -bcc:ADDRESS            a blind copy recipient\n"
         "  -jrn:N                  journaling with envelope (ZELKJournalingWithEnvelope)\n"
         "  -vVIEW                  view name\n"
         "  -max[N]                 at most N documents (100 without N)\n"
         "  -rN                     report progress every N documents\n"
         "  -d[DIRECTORY]           monitor mode, output to DIRECTORY\n"
         "  --help, -?              this text\n"
         "Exit status: 0 done, 1 a file failed to open, a document or the export\n"
         "output failed (each is logged and counted as an error) or a stop ended a\n"
         "run before its end, 2 the command line was refused or the platform did\n"
         "not start.\n";
}

STATUS ReadCommandLine(AddInTaskState* task, ZelkJobContext* job, ZelkSettings* settings, int argc, char* argv[]) {
  task->ArgCount = argc;
  task->Args = argv;
  if (STATUS s = RefuseUnknownOptions(argc, argv); s != NOERROR) return s;
  for (int index = 1; index < argc; ++index) {
    if (argv[index] == nullptr) continue;
    if (STATUS s = ReadArgument(task, job, settings, index); s != NOERROR) return s;
  }
  return RefuseArchiveIntoSource(task, job);
}

// While the text is longer than the title, it is cut after its first '\'
// (else its first '/'); a text without either that is still too long
// gives the characters after its first one.
void DeriveProcessTitle(const char* argument, char* title, int capacity) {
  if (argument == nullptr || title == nullptr || capacity <= 0) return;
  const char* rest = argument;
  while (std::strlen(rest) > static_cast<std::size_t>(kTitleMax)) {
    const char* cut = std::strchr(rest, '\\');
    if (cut == nullptr) cut = std::strchr(rest, '/');
    if (cut == nullptr) break;
    rest = cut + 1;
  }
  if (*rest == '\0') return;
  if (std::strlen(rest) > static_cast<std::size_t>(kTitleMax)) rest += 1;
  char cut[kTitleMax + 1];
  CopyTextBounded(cut, sizeof cut, rest);
  CopyTextBounded(title, static_cast<std::size_t>(capacity), cut);
}

bool BuildExportPath(const char* directory, const char* argument, int format, char* path) {
  path[0] = '\0';
  const char* name = FileNamePart(argument);
  const char* dot = std::strrchr(name, '.');
  std::size_t stem = dot != nullptr ? static_cast<std::size_t>(dot - name) : std::strlen(name);
  const char* ending = format == kExportMbox ? ".mbox" : ".log";
  std::size_t dirLength = std::strlen(directory);
  bool separator = EndsWithSeparator(directory) || dirLength == 0;
  std::size_t total = dirLength + (separator ? 0 : 1) + stem + std::strlen(ending);
  if (total > static_cast<std::size_t>(kFileNameMax)) return false;
  std::snprintf(path, kFileNameSize, "%s%s%.*s%s", directory, separator ? "" : "/", static_cast<int>(stem), name,
                ending);
  return true;
}

const char* ProcessName(WORD jobMode) {
  static constexpr const char* kNames[] = {"Monitor process", "Journal process", "Load process",
                                           "Convert process", "Report process",  "Export process",
                                           "Archive process", "Forward process"};
  return jobMode < sizeof kNames / sizeof kNames[0] ? kNames[jobMode] : "Unknown process";
}
