// Target navigation: Exists, next, previous and last target, and GetCount.
// Each runs navigation walks (operation 1, sub-code 2315), which leave the
// first and last matched record numbers in the session's target counters.
#include "NurvoRTChunk.h"

#include "chunk/chunk_definition.h"
#include "chunk/chunk_pass.h"
#include "chunk/chunk_state.h"
#include "chunk/pass_context.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// Indices GetCount steps through one by one before it searches.
constexpr DWORD kSteppedIndices = 16;

void SetIndex(chunkdef_info* c, const SavedRanges& base, DWORD index) {
  for (DWORD i = 0; i < RangeCount(*c); ++i) c->From[i] = base.From[i] + index - 1;
}

constexpr DWORD kLargestIndex = 0x7FFFFFFF;

// Whether one counting walk finds the count: the counted clause opens a
// range where the matcher selects its occurrence (a plain or Starts With
// clause), so a walk for index k alone is the counting walk up to the
// first place the counting walk meets an index that k selects, and begins
// its range there. The engine's own record pass counts; a pass routine put
// in its place is asked index by index. Lower bounds stay clear of the
// index wrap.
bool CountsInOneWalk(const chunkdef_info& c) {
  if (c.Position != kPositionContains && c.Position != kPositionStart) return false;
  if (CurrentChunkPassRoutine() != &RunChunkOperation) return false;
  for (DWORD i = 0; i < RangeCount(c); ++i) {
    if (c.From[i] > kLargestIndex) return false;
  }
  return true;
}

void KeepEarlier(DWORD* into, DWORD record) {
  if (record != 0 && (*into == 0 || record < *into)) *into = record;
}

// By k: the first record a navigation walk for index k of the counted
// clause finds (0 for none), from the records a counting walk noted by
// index. Walk k raises every lower bound by k - 1, so it selects, per range,
// the index From + k - 1, or From + k - 1 to To while that is below To; it
// finds the earliest record where it meets one of them. Past the highest
// index met plus one, no walk finds anything.
std::vector<DWORD> FirstTargets(const SavedRanges& base, DWORD ranges, const std::vector<DWORD>& first) {
  const DWORD top = first.empty() ? 0 : static_cast<DWORD>(first.size() - 1);
  std::vector<DWORD> found(static_cast<std::size_t>(top) + 3, 0);
  std::vector<DWORD> fromHere;  // the earliest record of the indices w..To
  for (DWORD i = 0; i < ranges; ++i) {
    const DWORD from = base.From[i], to = base.To[i];
    if (from < to) {
      const DWORD upper = std::min(to, top);
      fromHere.assign(static_cast<std::size_t>(upper) + 2, 0);
      for (DWORD w = upper + 1; w-- > 0;) {
        fromHere[w] = fromHere[w + 1];
        KeepEarlier(&fromHere[w], first.empty() ? 0 : first[w]);
      }
    }
    for (DWORD k = 1; k < found.size(); ++k) {
      const DWORD lower = from + k - 1;
      if (lower > top || first.empty()) break;
      KeepEarlier(&found[k], lower < to ? fromHere[lower] : first[lower]);
    }
  }
  return found;
}

} // namespace

// The count in one walk: a navigation walk in which the matcher notes where
// it first meets each index of the counted clause and selects nothing. The
// count then follows as the one-by-one walks find it: walk k finds
// something, and something other than walk k - 1. The target counters and
// the status word are left as the walk of the index after the count leaves
// them.
LONG NurvoRTChunk::CountInOneWalk(chunkdef_info* counting) {
  const SavedRanges base = SaveRanges(*counting);
  IndexFirstRecords noted;
  noted.Clause = counting;
  State->Counting = &noted;
  ClearTargets();
  STATUS status = RunWalk(kOperationLocate, kSubCodeExists, 0, 0, 0, nullptr, nullptr);
  State->Counting = nullptr;
  const std::vector<DWORD> found = FirstTargets(base, RangeCount(*counting), noted.FirstRecord);
  DWORD count = 0;
  while (count + 1 < found.size() && found[count + 1] != 0 && (count == 0 || found[count + 1] != found[count])) {
    ++count;
  }
  const DWORD last = count + 1 < found.size() ? found[count + 1] : 0;
  RecordPassState& pass = Session->Globals->Pass;
  pass.FirstTarget = last;
  pass.SecondTarget = 0;
  // A walk that failed further on failed no walk that stops before it.
  if (status != NOERROR && last != 0) StatusWord = NOERROR;
  return count == 0 ? 0 : static_cast<LONG>(base.From[0] + count - 1);
}

// How many indices of the counting clause name an element: the walk of
// each index up to the count selects something, and something other than
// the index before it (a Before clause past the last table selects the
// whole item for every index: the count ends where the selection stops
// changing). The first indices are walked one by one; past them the index
// doubles until it names nothing, and the count is found between the last
// two by halving, so a long item takes a number of walks that grows with
// the logarithm of the count, not with the count. Every path ends with the
// walk of the index after the count, as the one-by-one walk does.
LONG NurvoRTChunk::CountIndices(chunkdef_info* counting) {
  const SavedRanges base = SaveRanges(*counting);
  const RecordPassState& pass = Session->Globals->Pass;
  // The count is the last index named, as the clause numbers it.
  auto result = [&](DWORD k) { return static_cast<LONG>(k == 0 ? 0 : base.From[0] + k - 1); };
  DWORD lastFirst = 0, lastSecond = 0;
  DWORD count = 0;
  while (count < kSteppedIndices) {
    SetIndex(counting, base, count + 1);
    if (NavigationWalk() == 0) return result(count);
    if (count != 0 && pass.FirstTarget == lastFirst && pass.SecondTarget == lastSecond) return result(count);
    lastFirst = pass.FirstTarget;
    lastSecond = pass.SecondTarget;
    ++count;
  }
  // Index k names a further element: its walk finds something that the
  // walk of k - 1 did not.
  auto names = [&](DWORD k) {
    SetIndex(counting, base, k - 1);
    if (NavigationWalk() == 0) return false;
    const DWORD first = pass.FirstTarget, second = pass.SecondTarget;
    SetIndex(counting, base, k);
    return NavigationWalk() != 0 && (pass.FirstTarget != first || pass.SecondTarget != second);
  };
  DWORD good = count, bad = count * 2;
  while (names(bad)) {
    good = bad;
    if (bad > kLargestIndex / 2) return result(good);
    bad *= 2;
  }
  while (bad - good > 1) {
    const DWORD middle = good + (bad - good) / 2;
    if (names(middle)) good = middle;
    else bad = middle;
  }
  SetIndex(counting, base, good + 1);
  NavigationWalk();
  return result(good);
}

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
  if (counting->RangeCount != 0) count = CountsInOneWalk(*counting) ? CountInOneWalk(counting) : CountIndices(counting);
  link = nullptr;
  FreeChunkDefinition(parsed);
  TargetType = savedType;
  State->ParseFlag = savedFlag;
  return count;
}
