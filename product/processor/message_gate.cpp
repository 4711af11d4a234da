// The gate of the message processor (see message_processor.h): the debug
// level, the ZELKLimitToDB series and the guarded link conversion.
#include "processor/message_processor.h"

#include "processor/id_text.h"
#include "processor/job_context.h"
#include "processor/link_rewrite.h"
#include "processor/message_failure.h"
#include "processor/processor_seams.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/zelk_settings.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kLimitSeriesLast = 99;
constexpr WORD kLimitValueMax = 255;

// Folder separators written '\' after the server part ("server!!"), so a
// value written with either separator matches; '/' stays only in server
// names, where a hierarchical name uses it.
std::string WithBackslashFolders(const char* text) {
  std::string out = text;
  const std::size_t server = out.find("!!");
  for (std::size_t i = server == std::string::npos ? 0 : server + 2; i < out.size(); ++i) {
    if (out[i] == '/') out[i] = '\\';
  }
  return out;
}

// A value matches when its first occurrence in the path is at the start or
// not directly after '/' (a piece of a server name).
bool LimitMatches(const std::string& path, const std::string& value) {
  const std::size_t at = path.find(value);
  if (at == std::string::npos) return false;
  return at == 0 || path[at - 1] != '/';
}

// 1 when the database of the note is one of the limited ones (or no limit
// is set), else 0 with the line the debug level asks for.
int WithinDatabaseLimit(NOTEHANDLE note) {
  char value[kLimitValueMax + 1] = {};
  if (ReadIniStringTranslated("ZELKLimitToDB1", value, kLimitValueMax) == 0) return 1;
  const WORD debug = HookDebugLevel.load();
  char safe[kLogSafeTextSize];

  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(note, _NOTE_DB, &db);
  char canonical[MAXPATH] = {};
  char expanded[MAXPATH] = {};
  STATUS status = db == NULLHANDLE ? nnstatus::kInvalidHandle : NSFDbPathGet(db, canonical, expanded);
  if (status != NOERROR) {
    if (debug > 1) AddInLogMessageText("%s: Skipped because error with database and limited dbs", status, ProductTitle());
    return 0;
  }
  const std::string path = WithBackslashFolders(canonical);
  for (int n = 1; n <= kLimitSeriesLast; ++n) {
    if (n > 1) {
      char name[32];
      std::snprintf(name, sizeof name, "ZELKLimitToDB%d", n);
      if (ReadIniStringTranslated(name, value, kLimitValueMax) == 0) break;
    }
    if (LimitMatches(path, WithBackslashFolders(value))) {
      if (debug > 1) {
        AddInLogMessageText("%s: Allowed '%s' because one of limited dbs", NOERROR, ProductTitle(),
                            LogSafeText(path.c_str(), safe, sizeof safe));
      }
      return 1;
    }
  }
  if (debug > 1) {
    AddInLogMessageText("%s: skipped '%s' because not one of limited dbs", NOERROR, ProductTitle(),
                        LogSafeText(path.c_str(), safe, sizeof safe));
  }
  return 0;
}

} // namespace

int ProcessPlenthornLogic(ZelkJobContext* job, NOTEHANDLE note) {
  if (job == nullptr) return 0;
  job->PassedOver = 0;
  HookDebugLevel = OSGetEnvironmentInt("ZELKJournalDebug");
  if (WithinDatabaseLimit(note) == 0) {
    job->PassedOver = 1;
    return 0;
  }

  job->SkipNote = 0;
  job->HasBitmaps = 0;
  job->HasObjectLinks = 0;
  try {
    RaiseProcessorFault("links");
    const STATUS status = replace_links_in_note(job, note);
    if (job->DebugLevel > 1) {
      AddInLogMessageText("After replace_links_in_note with skip_note=%d", status, static_cast<int>(job->SkipNote));
    }
  } catch (...) {
    LogMessageFailure(job, note, "%s: Catastrophic error while processing email. Process handling %s aborted.",
                      CaughtFailureStatus());
    if (job->SkipNote != 0) ++job->Counters[kCounterSkipped];
    return 0;
  }
  if (job->SkipNote != 0) {
    ++job->Counters[kCounterSkipped];
    job->PassedOver = 1;
    return 0;
  }
  return 1;
}
