// The stored-form notice (see stored_form_notice.h).
#include "processor/stored_form_notice.h"

#include "EngineServices.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/zelk_settings.h"

#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <cstring>
#include <memory>

namespace {

constexpr char kDefaultNotice[] = "Stored form in email could not be rendered. Contact sender for advice.";
constexpr char kNoticeFont[] = "Plain DarkRed 12pt Courier";
constexpr WORD kNoticeMax = 255;

} // namespace

STATUS WriteStoredFormNotice(ZelkJobContext* job, NurvoRTItem* item) {
  NOTEHANDLE message = job->SourceNote;
  // MAXWORD as the name length tells NSFItemDelete that the name is null-terminated. The old items
  // are deleted before CreateBackend makes the new Body, so the notice does not end up beside the
  // old content.
  NSFItemDelete(message, "$ZKBody", MAXWORD);
  NSFItemDelete(message, "Body", MAXWORD);
  RemoveStoredFormFields(job->Session, message, "RemoveFields='Yes' Form='Memo'", 1);

  char notice[kNoticeMax + 1] = {};
  // A result of 0 selects the default text, which takes 71 bytes with its terminator and so fits
  // the 256 bytes of notice.
  if (ReadIniStringTranslated("ZELKStoredFormFailure", notice, kNoticeMax) == 0) {
    std::memcpy(notice, kDefaultNotice, sizeof kDefaultNotice);
  }
  STATUS status = item->CreateBackend(message, "Body", 1);
  if (status != NOERROR) {
    AddInLogMessageText("%s: The notice for a stored form that could not be rendered was not written", status,
                        ProductTitle());
    return status;
  }
  // The chunk is owned here and deleted on return, whether or not the appends succeed.
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
  if (!chunk) {
    AddInLogMessageText("%s: The notice for a stored form that could not be rendered was not written",
                        nnstatus::kNoMemory, ProductTitle());
    return nnstatus::kNoMemory;
  }
  // The length passed on counts the terminator: 71 for the default notice, and at most 256, so the
  // cast to WORD loses nothing.
  const WORD length = static_cast<WORD>(std::strlen(notice) + 1);
  status = chunk->AppendText(notice, length, kNoticeFont);
  // Runs only when the text went in, so status keeps the first failure for the log line and the
  // caller.
  if (status == NOERROR) status = chunk->AppendNewLines(0, 1);
  if (status != NOERROR) {
    AddInLogMessageText("%s: The notice for a stored form that could not be rendered was not written", status,
                        ProductTitle());
  }
  return status;
}
