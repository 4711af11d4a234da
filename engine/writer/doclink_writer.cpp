// ProcessXMLDoclink: the anchor of a link to a document, view or database.
#include "writer/hotspot_writer.h"

#include "session/conversion_context.h"

#include "nnotes/log.h"

STATUS ProcessXMLDoclink(ConversionContext* context, int, int* currentNote, int* startTagWritten) {
  if (currentNote != nullptr) *currentNote = 0;
  if (startTagWritten != nullptr) *startTagWritten = 0;
  if (context == nullptr) return NOERROR;
  AddInLogMessageText("rtproc5: a document link is not rendered: the link writer is not available yet", 259);
  return 259;
}
