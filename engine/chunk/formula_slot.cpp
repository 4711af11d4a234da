// Compiling a hide formula into the session's formula slot (see
// formula_slot.h).
#include "chunk/formula_slot.h"

#include "LSXLsiSession.h"

#include "nnotes/formula.h"
#include "nnotes/log.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstring>

// Turns formula text into compiled bytes in the session's result buffer, with ResultLength telling
// whether a formula is there. The compile step empties the slot first and sets the length last, so
// an early return or a failure leaves length 0. Graphic verification and Base64 output write the
// same buffer, so a compiled formula must be used before such a pass runs.
void ClearFormulaSlot(LSXLsiSession* session) {
  session->ResultLength = 0;
  session->ResultBuffer[0] = '\0';
}

STATUS CompileIntoFormulaSlot(LSXLsiSession* session, const char* formula, WORD length, const char* what) {
  ClearFormulaSlot(session);
  if (formula == nullptr || length == 0) return NOERROR;
  length = static_cast<WORD>(strnlen(formula, length));
  if (length == 0) return NOERROR;
  FORMULAHANDLE compiled = NULLHANDLE;
  WORD compiledLength = 0;
  STATUS status = NSFFormulaCompile(nullptr, 0, formula, length, &compiled, &compiledLength, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
  // A compiled length equal to the buffer size is refused as well, which leaves at least one byte
  // free.
  if (status == NOERROR && compiledLength >= LSXLsiSession::kResultBufferSize) {
    AddInLogMessageText("%s: Hide formula of %s too long (%u bytes compiled)", nnstatus::kGeneralFailure,
                        session->ProductLabel, what, static_cast<unsigned>(compiledLength));
    status = nnstatus::kGeneralFailure;
  } else if (status != NOERROR) {
    AddInLogMessageText("%s: Hide formula of %s does not compile", status, session->ProductLabel, what);
  }
  if (status == NOERROR) {
    std::memcpy(session->ResultBuffer, OSLockObject(compiled), compiledLength);
    OSUnlockObject(compiled);
    session->ResultLength = compiledLength;
  }
  if (compiled != NULLHANDLE) OSMemFree(compiled);
  return status;
}
