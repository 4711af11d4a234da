// Target navigation: Exists, next, previous and last target, and GetCount.
// Each runs navigation walks (operation 1, sub-code 2315), which leave the
// first and last matched record numbers in the session's target counters.
#include "NurvoRTChunk.h"

#include "chunk/chunk_definition.h"
#include "chunk/chunk_pass.h"
#include "chunk/chunk_state.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstring>

namespace {

struct SavedRanges {
  DWORD From[kMaxChunkRanges];
  DWORD To[kMaxChunkRanges];
};

SavedRanges SaveRanges(const chunkdef_info& c) {
  SavedRanges saved;
  std::memcpy(saved.From, c.From, sizeof saved.From);
  std::memcpy(saved.To, c.To, sizeof saved.To);
  return saved;
}

void RestoreRanges(chunkdef_info* c, const SavedRanges& saved) {
  std::memcpy(c->From, saved.From, sizeof saved.From);
  std::memcpy(c->To, saved.To, sizeof saved.To);
}

DWORD RangeCount(const chunkdef_info& c) { return c.RangeCount < kMaxChunkRanges ? c.RangeCount : kMaxChunkRanges; }

void RaiseLowerBounds(chunkdef_info* c) {
  for (DWORD i = 0; i < RangeCount(*c); ++i) ++c->From[i];
}

} // namespace

void NurvoRTChunk::ClearTargets() {
  if (Session == nullptr || Session->Globals == nullptr) return;
  Session->Globals->Pass.FirstTarget = 0;
  Session->Globals->Pass.SecondTarget = 0;
}

int NurvoRTChunk::NavigationWalk() {
  if (Session == nullptr || Session->Globals == nullptr) return 0;
  ClearTargets();
  RunWalk(kOperationLocate, kSubCodeExists, 0, 0, 0, nullptr, nullptr);
  return Session->Globals->Pass.FirstTarget != 0 ? 1 : 0;
}

int NurvoRTChunk::Exists() {
  int found = NavigationWalk();
  StatusWord = NOERROR;
  return found;
}

int NurvoRTChunk::MoveAndWalk(int direction) {
  chunkdef_info* last = LastChunkClause(State->Clauses);
  if (last == nullptr || last->RangeCount == 0) return 0;
  SavedRanges saved = SaveRanges(*last);
  for (DWORD i = 0; i < RangeCount(*last); ++i) {
    DWORD& from = last->From[i];
    DWORD& to = last->To[i];
    if (direction > 0) {
      ++from;
      if (to >= from) ++to;
    } else {
      if (from > 0) --from;
      if (to != 0 && to >= from) --to;
    }
  }
  ClearTargets();
  STATUS status = Reprint();
  if (status != NOERROR) {
    RestoreRanges(last, saved);
    StatusWord = status;
    return 0;
  }
  return NavigationWalk();
}

int NurvoRTChunk::GetNextTarget(int) { return MoveAndWalk(+1); }

int NurvoRTChunk::GetPreviousTarget(int) { return MoveAndWalk(-1); }

int NurvoRTChunk::GetLastTarget(int) {
  chunkdef_info* last = LastChunkClause(State->Clauses);
  if (last == nullptr || last->RangeCount == 0) return 0;
  SavedRanges saved = SaveRanges(*last);
  // Upward while a target is found (an index that wrapped ends the search).
  do {
    RaiseLowerBounds(last);
  } while (last->From[0] != 0 && NavigationWalk() != 0);
  // Downward to the first index that finds one, or to index 0.
  int found = 0;
  for (;;) {
    for (DWORD i = 0; i < RangeCount(*last); ++i)
      if (last->From[i] > 0) --last->From[i];
    if (last->From[0] == 0) break;
    if (NavigationWalk() != 0) {
      found = 1;
      break;
    }
  }
  STATUS status = Reprint();
  ClearTargets();
  if (status != NOERROR) {
    RestoreRanges(last, saved);
    StatusWord = status;
    return 0;
  }
  return found;
}

LONG NurvoRTChunk::GetCount(const char* definition) {
  if (Session == nullptr || Session->Globals == nullptr) return -1;
  const char* text = definition != nullptr ? definition : "";
  std::size_t length = std::strlen(text);
  // The text with " 1" and its zero must fit the scratch buffer.
  if (length > LSXLsiSession::kScratchBufferSize - 3) {
    StatusWord = nnstatus::kEngineBadArgument;
    AddInLogMessageText("%s: GetCount refused: its definition of %zu characters is longer than %u", StatusWord,
                        Label(), length, static_cast<unsigned>(LSXLsiSession::kScratchBufferSize - 3));
    return -1;
  }
  char* counted = Session->ScratchBuffer2;
  std::memmove(counted, text, length);
  std::memcpy(counted + length, " 1", 3);
  DWORD plain = 0;
  STATUS status = NOERROR;
  chunkdef_info* parsed = ParseRelative(counted, &plain, &status);
  if (parsed == nullptr) {
    if (status == nnstatus::kEngineBadArgument) StatusWord = status;
    return -1;
  }
  WORD savedType = TargetType;
  DWORD savedFlag = State->ParseFlag;
  chunkdef_info* tail = LastChunkClause(State->Clauses);
  chunkdef_info*& link = tail != nullptr ? tail->Next : State->Clauses;
  link = parsed;
  chunkdef_info* counting = LastChunkClause(parsed);
  TargetType = counting->ElementType;
  State->ParseFlag = savedFlag != 0 && plain != 0 ? 1 : 0;
  LONG count = 0;
  if (counting->RangeCount != 0) {
    DWORD lastFirst = 0, lastSecond = 0;
    while (NavigationWalk() != 0) {
      // An index that selects just what the one before it selected names
      // no further element (a Before clause past the last table selects
      // the whole item for every index): the count ends there, where it
      // would otherwise run through every index there is.
      const RecordPassState& pass = Session->Globals->Pass;
      if (count != 0 && pass.FirstTarget == lastFirst && pass.SecondTarget == lastSecond) break;
      lastFirst = pass.FirstTarget;
      lastSecond = pass.SecondTarget;
      count = static_cast<LONG>(counting->From[0]);
      RaiseLowerBounds(counting);
      if (counting->From[0] == 0) break;  // wrapped: no further index
    }
  }
  link = nullptr;
  FreeChunkDefinition(parsed);
  TargetType = savedType;
  State->ParseFlag = savedFlag;
  return count;
}
