// Waiting forms of the record writers the renderer calls whose own code is
// not in the engine yet. Whoever lands a writer removes its form here.
//   WriteParagraphReference     paragraphs: the reference is passed over
#include "writer/record_renderer.h"

#include "LSXLsiSession.h"
#include "session/conversion_context.h"
#include "session/record_list.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

STATUS WriteParagraphReference(ConversionContext* context, WORD, WORD) {
  RecordNode*& at = context->Writer.CurrentRecord;
  if (at != nullptr) at = at->Next;
  return NOERROR;
}
