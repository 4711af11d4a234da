// The chunk methods that change what a chunk selects in place: Remove, and
// the removal, change, replace, sort and hotspot methods beside it.
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/chunk_pass.h"
#include "chunk/removal_operations.h"
#include "session/session_globals.h"

#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

namespace {

constexpr WORD kOpLocate = 1;
constexpr WORD kSubLocateRange = 2321;

bool NoteHasFiles(NurvoRTItem* item) {
  if (item == nullptr || item->NoteHandle == NULLHANDLE) return false;
  return NSFItemInfo(item->NoteHandle, "$FILE", 5, nullptr, nullptr, nullptr, nullptr) == NOERROR;
}

}  // namespace

STATUS NurvoRTChunk::Remove() {
  StatusWord = NOERROR;
  RecordPassState& found = Session->Globals->Pass;
  found.FirstTarget = found.SecondTarget = 0;
  // The located range tells the pass which attachments go with the records;
  // a note without files needs no such walk, and its failure only leaves
  // the files where they are.
  if (NoteHasFiles(Item)) RunWalk(kOpLocate, kSubLocateRange, 0, 0, 0, nullptr, nullptr);
  RunWalk(kOpRemove, 0, 0, 0, 0, nullptr, nullptr);
  return StatusWord;
}
