// Attachment hotspots: the file an attachment hotspot stands for, exposed
// by AttachmentHandling=.
#include "writer/hotspot_call.h"

#include "records/record_list.h"
#include "session/conversion_context.h"

#include "nnotes/log.h"

STATUS WriteAttachment(ConversionContext* c, HotspotCall*, bool*) {
  // The attachment services are not in the engine yet: the icon and name
  // render without a link.
  AddInLogMessageText("rtproc5: an attachment hotspot is rendered without its link: attachment services are not available yet", 259);
  RecordNode*& at = c->Writer.CurrentRecord;
  at = at->Next;
  return NOERROR;
}
