// Evaluation of a started formula on a note handle: the note store seen
// through the FormulaNote interface, and the result packed into a block.
#include "nnotes/formula.h"

#include "nnotes/log.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

STATUS NSFComputeEvaluate(HCOMPUTE hCompute, NOTEHANDLE hNote, DHANDLE* rethResult,
                          WORD* retResultLength, BOOL* retNoteMatchesFormula,
                          BOOL* retNoteShouldBeDeleted, BOOL* retNoteModified) {
  if (retNoteShouldBeDeleted != nullptr) *retNoteShouldBeDeleted = FALSE;
  if (rethResult != nullptr) *rethResult = NULLHANDLE;
  if (hNote != NULLHANDLE) {
    AddInLogMessageText("Formula: evaluation on a note is not available yet", nnstatus::kUnsupported);
    return nnstatus::kUnsupported;
  }
  nn::FormulaResult result;
  STATUS st = nn::EvaluateFormula(hCompute, nullptr, &result);
  if (st != NOERROR) return st;
  if (retNoteMatchesFormula != nullptr) *retNoteMatchesFormula = result.matches ? TRUE : FALSE;
  if (retNoteModified != nullptr) *retNoteModified = result.modified ? TRUE : FALSE;
  if (rethResult == nullptr) return NOERROR;
  return nn::PackFormulaValue(result.value, rethResult, retResultLength);
}
