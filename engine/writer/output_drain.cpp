// DrainOutputBuffer: the writers' way into the output pipeline.
#include "writer/output_buffer.h"

#include "session/conversion_context.h"
#include "writer/output_pipeline.h"

#include "nnotes/status.h"

STATUS DrainOutputBuffer(ConversionContext* context) {
  if (context == nullptr) return nnstatus::kGeneralFailure;
  // Text no target takes stays as written: translated or encoded now, it
  // would be translated or encoded again with the rest at the final flush.
  if (!PartialFlushTakesText(context)) return NOERROR;
  const ConversionOptions& o = context->Options;
  STATUS s = NOERROR;
  if (o.MainFlags & kMainTranslate) s = TranslateOutputBuffer(context, 0);
  if (s == NOERROR && (o.EncodingFlags & kEncodeAny)) s = EncodeOutputBuffer(context, 0);
  if (s == NOERROR) s = FlushOutputBuffer(context, 0);
  return s;
}
