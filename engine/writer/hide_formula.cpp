// Hide-when formula evaluation (see hide_formula.h).
//
// Result block of an evaluation (canonical form: packed, little-endian):
//   0 WORD type; 768: NUMBER (8 bytes) at 2;
//   769: RANGE (WORD list entries, WORD range entries) at 2, NUMBER[] at 6
#include "writer/hide_formula.h"

#include "session/memory_pool.h"
#include "session/messages.h"

#include "nnotes/formula.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstring>

namespace {

constexpr DWORD kNumberAt = 2;
constexpr DWORD kRangeNumberAt = 2 + sizeof(RANGE);

void TraceFailure(const char* step, STATUS status) {
  if (JournalDebugLevel > 2) {
    AddInLogMessageText("Hide-when formula not run (%s), paragraph shown", status, step);
  }
}

// Reads a number result (type 768, or the first value of 769) from a
// result block of length bytes; false for any other result.
bool ReadNumberResult(const BYTE* block, DWORD length, NUMBER* value) {
  if (block == nullptr || length < sizeof(WORD)) return false;
  WORD type;
  std::memcpy(&type, block, sizeof type);
  if (type == TYPE_NUMBER) {
    if (length - kNumberAt < sizeof(NUMBER)) return false;
    std::memcpy(value, block + kNumberAt, sizeof *value);
    return true;
  }
  if (type != TYPE_NUMBER_RANGE || length < kRangeNumberAt) return false;
  RANGE range;
  std::memcpy(&range, block + kNumberAt, sizeof range);
  if (range.ListEntries == 0 || length - kRangeNumberAt < sizeof(NUMBER)) return false;
  std::memcpy(value, block + kRangeNumberAt, sizeof *value);
  return true;
}

} // namespace

STATUS EvaluateHideFormula(LSXLsiSession* session, const BYTE* compiled, DWORD length, NOTEHANDLE note,
                           int* hide) {
  if (hide == nullptr) return nnstatus::kMissingArgument;
  *hide = 0;
  if (compiled == nullptr || length == 0) return NOERROR;
  // The stored formula is copied out and terminated: the compiler reads it
  // as a block and never past its declared length.
  // A short one (most are) is copied on the stack.
  BYTE small[256];
  BYTE* copy = length < sizeof small ? small : static_cast<BYTE*>(NurvoAlloc(session, __LINE__, "rtproc5", length + 1, 1));
  if (copy == nullptr) return nnstatus::kNoMemory;
  std::memcpy(copy, compiled, length);
  copy[length] = 0;

  HCOMPUTE compute = NULLHANDLE;
  STATUS status = NSFComputeStart(0, copy, &compute);
  if (copy != small) NurvoDealloc(session, copy);
  if (status != NOERROR) {
    TraceFailure("start", status);
    return status;
  }
  DHANDLE result = NULLHANDLE;
  WORD resultLength = 0;
  BOOL matches = FALSE, deleteNote = FALSE, modified = FALSE;
  status = NSFComputeEvaluate(compute, note, &result, &resultLength, &matches, &deleteNote, &modified);
  NSFComputeStop(compute);
  if (status != NOERROR) {
    TraceFailure("evaluate", status);
    return status;
  }
  NUMBER value = 0;
  const auto* block = static_cast<const BYTE*>(OSLockObject(result));
  bool number = ReadNumberResult(block, resultLength, &value);
  if (block != nullptr) OSUnlockObject(result);
  OSMemFree(result);
  *hide = number && value != 0 ? 1 : 0;
  return NOERROR;
}
