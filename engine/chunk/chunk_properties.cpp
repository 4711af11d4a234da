// Numeric properties of a chunk, answered by a read-only walk over its
// records.
#include "NurvoRTChunk.h"

#include "chunk/query_operations.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <strings.h>

double NurvoRTChunk::GetPropertyNumber(const char* name) {
  if (name != nullptr && strcasecmp(name, "ComplexText") == 0) {
    if (Session == nullptr || Session->Globals == nullptr) return 0;
    Session->Globals->Pass.FoundCount = 0;
    if (RunWalk(kOpComplexText, 0, 0, 0, 0, nullptr, nullptr) != NOERROR) return 0;
    return Session->Globals->Pass.FoundCount;
  }
  AddInLogMessageText("%s: The chunk property '%s' is not available yet", nnstatus::kUnsupported, Label(),
                      name != nullptr ? name : "");
  return 0;
}
