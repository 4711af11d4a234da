// DrainOutputBuffer: the writers' way into the output pipeline.
#include "writer/output_buffer.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

// The output pipeline (translation, encoding, flush) is not in the engine
// yet: a full buffer cannot be drained, and the write that needed the room
// is refused.
STATUS DrainOutputBuffer(ConversionContext*) {
  AddInLogMessageText("rtproc5: the output pipeline is not available; the output buffer is not drained",
                      NOERROR);
  return nnstatus::kUnsupported;
}
