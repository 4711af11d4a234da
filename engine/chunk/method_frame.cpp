// The method frame: how every chunk method runs one walk of the record
// pass, and the status rules around it.
//
// A walk clears the status word, runs the pass only when the item is in its
// note (or in MIME mode, or while target starts are kept), keeps the single-target flag across the pass, and
// then: a failure stays in the status word and nothing is saved; "nothing
// rewritten" (1298) becomes 0 and nothing is saved; a success updates the
// note when the item's AutoSave is on.
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/chunk_definition.h"
#include "chunk/chunk_pass.h"
#include "chunk/chunk_state.h"
#include "item/item_state.h"

#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

STATUS NurvoRTChunk::RunWalk(WORD operation, WORD subCode, DWORD number1, DWORD number2, DWORD number3,
                             const char* text1, const char* text2, chunkdef_info* extra,
                             NurvoRTChunk* secondChunk) {
  StatusWord = NOERROR;
  if (Item == nullptr) {
    StatusWord = nnstatus::kItemNotConnected;
    AddInLogMessageText("%s: Chunk operation %u not run: the chunk has no item", StatusWord, Label(),
                        static_cast<unsigned>(operation));
    return StatusWord;
  }
  if (State->Clauses == nullptr) {
    StatusWord = nnstatus::kEngineBadArgument;
    AddInLogMessageText("%s: Chunk operation %u not run: the chunk has no definition", StatusWord, Label(),
                        static_cast<unsigned>(operation));
    return StatusWord;
  }
  // While target starts are kept the item stays as they found it, in its
  // note: asking the note for it at every walk would cost each of many
  // targets' walks the note's whole item list.
  if (State->Starts != nullptr || Item->ItemPresent() || Item->GetContainerType() == kContainerMime) {
    DWORD parseFlag = State->ParseFlag;
    STATUS result = CurrentChunkPassRoutine()(this, Item->NoteHandle, Item->ItemName.c_str(), operation,
                                               subCode, number1, number2, number3, text1, text2, nullptr,
                                               extra, secondChunk);
    State->ParseFlag = parseFlag;
    if (result == nnstatus::kNothingRewritten) {
      StatusWord = result;
    } else if (result != NOERROR) {
      StatusWord = result;
      return result;
    }
  }
  if (StatusWord == nnstatus::kNothingRewritten) {
    StatusWord = NOERROR;
    return NOERROR;
  }
  if (StatusWord != NOERROR) return StatusWord;
  // The update's own result is not looked at: the walk succeeded.
  // Not forced (as NurvoRTItem::Save): a conflict is the platform's to log.
  if (Item->AutoSave != 0 && Item->NoteHandle != NULLHANDLE) NSFNoteUpdate(Item->NoteHandle, 0);
  return NOERROR;
}

STATUS NurvoRTChunk::RunWalkWithExtra(WORD operation, WORD subCode, DWORD number1, DWORD number2,
                                      DWORD number3, const char* text1, const char* text2,
                                      const char* extraDefinition, NurvoRTChunk* secondChunk) {
  if (extraDefinition == nullptr || extraDefinition[0] == '\0')
    return RunWalk(operation, subCode, number1, number2, number3, text1, text2, nullptr, secondChunk);
  DWORD parseFlag = State->ParseFlag;
  DWORD plain = 0;
  STATUS status = NOERROR;
  chunkdef_info* extra = ParseRelative(extraDefinition, &plain, &status);
  if (extra == nullptr) {
    // Running on the whole chunk instead would act on more than was asked.
    StatusWord = status;
    AddInLogMessageText("%s: Chunk operation %u not run: its definition '%s' does not parse", status, Label(),
                        static_cast<unsigned>(operation), extraDefinition);
    return status;
  }
  State->ParseFlag = parseFlag != 0 && plain != 0 ? 1 : 0;
  status = RunWalk(operation, subCode, number1, number2, number3, text1, text2, extra, secondChunk);
  State->ParseFlag = parseFlag;
  FreeChunkDefinition(extra);
  return status;
}

void NurvoRTChunk::AlterRichText(WORD operation, WORD subCode, DWORD number1, DWORD number2, DWORD number3,
                                 const char* text1, const char* text2, const char* extraDefinition,
                                 NurvoRTChunk* secondChunk) {
  RunWalkWithExtra(operation, subCode, number1, number2, number3, text1, text2, extraDefinition, secondChunk);
}
