// The contents documents of the collection's HTML, MHT and EML export.
#include "collection/mime_export.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

bool WriteMimeContents(MimeExportRun* run, NurvoRTItem*, NurvoRTItem*) {
  AddInLogMessageText("LARIM: The contents documents of the %s export are not written yet", nnstatus::kUnsupported,
                      run->KindName);
  return true;
}
