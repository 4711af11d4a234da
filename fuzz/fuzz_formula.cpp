// Formulas: compiled, decompiled, sized, and evaluated on a fresh note.
#include "fuzz_support.h"

#include "nnotes/nnotes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size > MAXFORMULATEXT) return 0;
  FORMULAHANDLE formula = NULLHANDLE;
  WORD length = 0;
  if (NSFFormulaCompile(nullptr, 0, reinterpret_cast<const char*>(data), static_cast<WORD>(size), &formula, &length,
                        nullptr, nullptr, nullptr, nullptr, nullptr) != NOERROR) {
    return 0;
  }
  const void* compiled = OSLockObject(formula);
  DHANDLE text = NULLHANDLE;
  WORD textLength = 0;
  if (NSFFormulaDecompile(compiled, FALSE, &text, &textLength) == NOERROR) OSMemFree(text);
  WORD compiledSize = 0;
  NSFFormulaGetSize(formula, &compiledSize);
  NOTEHANDLE note = nnfuzz::NewNote();
  HCOMPUTE compute = NULLHANDLE;
  if (note != NULLHANDLE && NSFComputeStart(0, compiled, &compute) == NOERROR) {
    DHANDLE result = NULLHANDLE;
    WORD resultLength = 0;
    BOOL matches = FALSE, deleted = FALSE, modified = FALSE;
    if (NSFComputeEvaluate(compute, note, &result, &resultLength, &matches, &deleted, &modified) == NOERROR &&
        result != NULLHANDLE) {
      OSMemFree(result);
    }
    NSFComputeStop(compute);
  }
  if (note != NULLHANDLE) NSFNoteClose(note);
  OSUnlockObject(formula);
  OSMemFree(formula);
  return 0;
}
