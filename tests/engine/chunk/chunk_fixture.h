// Fixture of the chunk tests: a note with a bound "Body" item, and a
// scriptable stand-in for the record pass installed in its place.
//
// The stand-in answers each pass from a script step when one is queued (set
// the target counters, optionally mark "nothing rewritten", return a
// status); with no step queued it plays an item holding Targets elements
// of any type: a navigation walk finds index i of the last clause when
// 1 <= i <= Targets, and marks the pass as one that rewrote nothing.
#pragma once

#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_definition.h"
#include "chunk/chunk_pass.h"
#include "chunk/chunk_state.h"

#include "nnotes/status.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace nntest {

struct PassStep {
  DWORD FirstTarget = 0;
  DWORD SecondTarget = 0;
  bool NothingRewritten = false;  // set the chunk's status word to 1298
  STATUS Result = NOERROR;
};

// What the frame handed to one pass.
struct PassCall {
  WORD Operation = 0;
  WORD SubCode = 0;
  std::string Definition;  // the chunk's clauses, printed
  std::string Extra;       // the extra clauses, printed; "" for none
  DWORD ParseFlag = 0;     // the chunk's single-target flag during the pass
  DWORD Number1 = 0;
  std::string Text1;       // "" for none
};

struct PassDouble {
  std::deque<PassStep> Script;
  std::vector<PassCall> Calls;
  DWORD Targets = 0;
  // When set, every index past it selects what this index selects (as a
  // Before clause past the last element does).
  DWORD SameFrom = 0;
  DWORD ParseFlagToLeave = 99;  // the stand-in scribbles on the flag
  std::string Scratch3;  // left in the session's third scratch buffer by every pass when set

  static PassDouble*& Current() {
    static PassDouble* current = nullptr;
    return current;
  }

  static STATUS Run(NurvoRTChunk* chunk, NOTEHANDLE, const char*, WORD operation, WORD subCode, DWORD number1,
                    DWORD, DWORD, const char* text1, const char*, void*, chunkdef_info* extra, NurvoRTChunk*) {
    PassDouble* self = Current();
    char printed[4096];
    PrintChunkDefinition(chunk->State->Clauses, printed, sizeof printed);
    PassCall call;
    call.Operation = operation;
    call.SubCode = subCode;
    call.Definition = printed;
    call.ParseFlag = chunk->State->ParseFlag;
    call.Number1 = number1;
    if (text1 != nullptr) call.Text1 = text1;
    if (extra != nullptr) {
      PrintChunkDefinition(extra, printed, sizeof printed);
      call.Extra = printed;
    }
    self->Calls.push_back(call);
    if (!self->Scratch3.empty()) {
      std::snprintf(chunk->Session->ScratchBuffer3, sizeof chunk->Session->ScratchBuffer3, "%s",
                    self->Scratch3.c_str());
    }
    chunk->State->ParseFlag = self->ParseFlagToLeave;
    RecordPassState& pass = chunk->Session->Globals->Pass;
    if (!self->Script.empty()) {
      PassStep step = self->Script.front();
      self->Script.pop_front();
      pass.FirstTarget = step.FirstTarget;
      pass.SecondTarget = step.SecondTarget;
      if (step.NothingRewritten) chunk->StatusWord = nnstatus::kNothingRewritten;
      return step.Result;
    }
    const chunkdef_info* last = LastChunkClause(extra != nullptr ? extra : chunk->State->Clauses);
    DWORD index = last != nullptr && last->RangeCount > 0 ? last->From[0] : 0;
    if (self->SameFrom != 0 && index > self->SameFrom) index = self->SameFrom;
    if (index >= 1 && index <= self->Targets) {
      pass.FirstTarget = 10 * index;
      pass.SecondTarget = 10 * index + 5;
    }
    chunk->StatusWord = nnstatus::kNothingRewritten;
    return NOERROR;
  }
};

class ChunkTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    PassDouble::Current() = &pass_;
    previous_ = InstallChunkPassRoutine(&PassDouble::Run);
    note_ = NewNote();
    item_ = NewItem();
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 1), NOERROR);
    ASSERT_EQ(item_->IsConnected, 1);
  }
  void TearDown() override {
    delete item_;
    item_ = nullptr;
    InstallChunkPassRoutine(previous_);
    PassDouble::Current() = nullptr;
    ItemTest::TearDown();
  }

  NurvoRTItem* Item() { return item_; }
  NOTEHANDLE Note() const { return note_; }
  PassDouble& Pass() { return pass_; }

  std::unique_ptr<NurvoRTChunk> Define(const char* definition) {
    return std::unique_ptr<NurvoRTChunk>(item_->DefineChunk(definition));
  }
  // Chunks in the session's chunk list.
  int ListedChunks() {
    int n = 0;
    for (SessionObject* o = Session()->FirstRTCHUNK(); o != nullptr; o = o->NextInSessionList()) ++n;
    return n;
  }
  // How often the note was stored.
  DWORD Sequence() const {
    ORIGINATORID oid{};
    NSFNoteGetInfo(note_, _NOTE_OID, &oid);
    return oid.Sequence;
  }

 private:
  PassDouble pass_;
  ChunkPassRoutine previous_ = nullptr;
  NOTEHANDLE note_ = NULLHANDLE;
  NurvoRTItem* item_ = nullptr;
};

} // namespace nntest
