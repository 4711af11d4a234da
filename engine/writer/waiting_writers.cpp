// Waiting forms of the record writers the renderer calls whose own code is
// not in the engine yet. Whoever lands a writer removes its form here.
//   ProcessXMLText              text runs: answers 259 with a log line, so a
//                               rendering with text says that it is incomplete
//   WriteParagraphReference     paragraphs: the reference is passed over
#include "writer/record_renderer.h"

#include "LSXLsiSession.h"
#include "session/conversion_context.h"
#include "session/record_list.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

STATUS ProcessXMLText(ConversionContext* context, WORD, WORD) {
  const RecordNode* at = context->Writer.CurrentRecord;
  AddInLogMessageText("%s: text record %lu not rendered: the text writer is not available yet",
                      nnstatus::kUnsupported, context->Session->ProductLabel,
                      static_cast<unsigned long>(at != nullptr ? at->Number : 0));
  return nnstatus::kUnsupported;
}

STATUS WriteParagraphReference(ConversionContext* context, WORD, WORD) {
  RecordNode*& at = context->Writer.CurrentRecord;
  if (at != nullptr) at = at->Next;
  return NOERROR;
}
