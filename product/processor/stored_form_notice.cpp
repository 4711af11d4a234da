// The stored-form notice (see stored_form_notice.h).
#include "processor/stored_form_notice.h"

#include "processor/job_context.h"
#include "processor/running_product.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

STATUS WriteStoredFormNotice(ZelkJobContext*, NurvoRTItem*) {
  // The notice is written with the chunk's text operations, which this
  // engine does not have yet; the message is left as it is.
  AddInLogMessageText("%s: The notice for a stored form that could not be rendered is not available yet",
                      nnstatus::kUnsupported, ProductTitle());
  return nnstatus::kUnsupported;
}
