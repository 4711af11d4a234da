// Lines about a message whose processing failed (see message_failure.h).
#include "processor/message_failure.h"

#include "processor/id_text.h"
#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"

#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdio>
#include <new>

namespace {

// A text item (at most 79 bytes), or the default when it is empty.
void ReadOrDefault(NOTEHANDLE note, const char* item, const char* fallback, char (&out)[80]) {
  // A NULLHANDLE note short-circuits to the fallback before any item is read, so out is filled on
  // either path.
  if (note == NULLHANDLE || NSFItemGetText(note, item, out, sizeof out) == 0) CopyFixedText(out, fallback);
}

} // namespace

void MessageUnidText(NOTEHANDLE note, char (&text)[kUnidTextSize]) {
  // Zeroed because a NULLHANDLE note skips the query below, and FormatIdPair still reads the
  // structure.
  ORIGINATORID oid = {};
  if (note != NULLHANDLE) NSFNoteGetInfo(note, _NOTE_OID, &oid);
  char formatted[kIdPairTextSize];
  // formatted starts uninitialised, so a failed format is cut to an empty string before it is
  // copied.
  if (FormatIdPair(&oid, formatted, sizeof formatted, false, false) == 0) formatted[0] = '\0';
  CopyFixedText(text, formatted);
}

STATUS CaughtFailureStatus() {
  try {
    // Rethrows the exception in flight so the handlers below can sort it by type, even from a
    // caller's catch (...). With none in flight, this ends in std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    return nnstatus::kNoMemory;
  } catch (...) {
    return nnstatus::kGeneralFailure;
  }
}

void LogMessageFailure(ZelkJobContext* job, NOTEHANDLE note, const char* firstLine, STATUS status) {
  char safe[kLogSafeTextSize];
  AddInLogMessageText(firstLine, status, ProductTitle(),
                      LogSafeText(job->ModeName, safe, sizeof safe));
  char text[80];
  ReadOrDefault(note, "From", "<Unknown sender>", text);
  // safe and text are reused for the subject, so the sender must be logged before the next read.
  AddInLogMessageText("[INF]From: %s", NOERROR, LogSafeNoteText(text, safe, sizeof safe));
  ReadOrDefault(note, "Subject", "<Unknown subject>", text);
  AddInLogMessageText("[INF]Subject: %s", NOERROR, LogSafeNoteText(text, safe, sizeof safe));
  char unid[kUnidTextSize];
  MessageUnidText(note, unid);
  AddInLogMessageText("[INF]UNID: %s", NOERROR, unid);
  if (job->ErrorLogFile != nullptr) {
    std::fprintf(job->ErrorLogFile, "%s\n", unid);
    // Flushed per entry, so a later crash does not lose the UNID in the stdio buffer.
    std::fflush(job->ErrorLogFile);
    ++job->ErrorLogCount;
  }
}
