// The export run's lasting outputs (see export_stream.h): the mbox stream
// tested after each message, and the stream and error log closed, or
// removed when they were not written whole.
#include "addin/export_stream.h"

#include "addin/job_runner.h"

#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"

#include "nnotes/nnotes.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char* TaskName() { return CurrentProduct().ShortName; }

// The stream whose failure has been logged: one line per stream.
std::FILE* g_reported = nullptr;

void LogLost(const char* what, const char* path, int error, const char* tail) {
  char safe[kLogSafeTextSize];
  if (path == nullptr || path[0] == '\0') {
    AddInLogMessageText("%s: Could not write the %s to standard output (%s)%s", nnstatus::kFileIo, TaskName(), what,
                        std::strerror(error), tail);
    return;
  }
  AddInLogMessageText("%s: Could not write the %s to '%s' (%s)%s", nnstatus::kFileIo, TaskName(), what,
                      LogSafeText(path, safe, sizeof safe), std::strerror(error), tail);
}

// Closes file (standard output is only flushed); a file that failed is
// removed. False when it was not written whole.
bool CloseOutput(std::FILE* file, const char* what, const char* path) {
  const bool reported = file == g_reported;
  bool whole = std::fflush(file) == 0 && std::ferror(file) == 0;
  int error = whole ? 0 : errno;
  if (file != stdout) {
    if (std::fclose(file) != 0 && whole) {
      whole = false;
      error = errno;
    }
    if (!whole) ::unlink(path);
  }
  if (reported) g_reported = nullptr;
  if (!whole && !reported) LogLost(what, file == stdout ? "" : path, error, file == stdout ? "" : "; the file is removed");
  return whole;
}

} // namespace

bool ExportStreamFailed(ZelkJobContext* job) {
  if (job == nullptr || job->JobMode != kJobModeExport || job->ExportFormat != kExportMbox) return false;
  std::FILE* stream = job->ExportFile;
  if (stream == nullptr) return false;
  if (stream == g_reported) return true;
  if (std::fflush(stream) == 0 && std::ferror(stream) == 0) return false;
  const int error = errno;
  const bool toFile = stream != stdout;
  LogLost("export", toFile ? job->ExportPath : "", error,
          toFile ? "; the run ends and the file is removed" : "; the run ends");
  g_reported = stream;
  return true;
}

bool CloseExportOutputs(ZelkJobContext* job, bool failed) {
  bool whole = true;
  if (job->ExportFile != nullptr) {
    const bool stream = job->ExportFormat == kExportMbox;
    // A failed run's mbox that holds no message is no export of an empty
    // database: it is not left behind.
    const bool empty = stream && job->ExportFile != stdout && std::ftell(job->ExportFile) == 0;
    whole = CloseOutput(job->ExportFile, stream ? "export" : "email", stream ? job->ExportPath : "") && whole;
    if (whole && empty && failed) ::unlink(job->ExportPath);
  }
  job->ExportFile = nullptr;
  if (job->ErrorLogFile != nullptr) {
    // An error log the job made and wrote nothing to (a database that did
    // not open, a run without errors) is not left behind.
    const bool empty = std::ftell(job->ErrorLogFile) == 0;
    const bool kept = CloseOutput(job->ErrorLogFile, "error log", job->ExportPath);
    if (kept && empty && job->ErrorLogMade) ::unlink(job->ExportPath);
    whole = kept && whole;
  }
  job->ErrorLogFile = nullptr;
  job->ErrorLogMade = false;
  return whole;
}
