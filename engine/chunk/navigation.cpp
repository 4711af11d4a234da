// Target navigation: Exists, next, previous and last target, and GetCount.
// Each runs navigation walks (operation 1, sub-code 2315), which leave the
// first and last matched record numbers in the session's target counters.
#include "NurvoRTChunk.h"

#include "chunk/chunk_definition.h"
#include "chunk/chunk_pass.h"
#include "chunk/chunk_state.h"
#include "chunk/pass_context.h"
#include "session/messages.h"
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

// How one counting walk finds the count. A plain or Starts With clause
// opens a range where the matcher selects its occurrence, so a walk for
// index k alone is the counting walk up to the first place the counting
// walk meets an index that k selects, and begins its range there: the
// matcher notes those places. The other scope words select elsewhere: their
// walks part from a shared walk of no index where their index is first told
// apart, and run on by themselves. The engine's own record pass counts; a
// pass routine put in its place is asked index by index. Lower bounds stay
// clear of the index wrap.
enum class CountWalk { kIndexByIndex, kNoted, kParted };

CountWalk CountWalkOf(const chunkdef_info& c) {
  if (CurrentChunkPassRoutine() != &RunChunkOperation) return CountWalk::kIndexByIndex;
  for (DWORD i = 0; i < RangeCount(c); ++i) {
    if (c.From[i] > kLargestIndex) return CountWalk::kIndexByIndex;
  }
  switch (c.Position) {
    case kPositionContains:
    case kPositionStart:
      return CountWalk::kNoted;
    case kPositionInside:
    case kPositionOutside:
    case kPositionBefore:
    case kPositionAfter:
    case kPositionEnd:
      return CountWalk::kParted;
    default:
      return CountWalk::kIndexByIndex;
  }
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
// it first meets each index of the counted clause and selects nothing, or
// the shared walk from which each index's walk parts. The count then
// follows as the one-by-one walks find it: walk k finds something, and
// something other than walk k - 1. The target counters, the status word and
// the interruption's log line are left as the walk of the index after the
// count leaves them.
LONG NurvoRTChunk::CountInOneWalk(chunkdef_info* counting, bool parted) {
  const SavedRanges base = SaveRanges(*counting);
  IndexFirstRecords noted;
  noted.Clause = counting;
  noted.ByWalks = parted;
  State->Counting = &noted;
  ClearTargets();
  STATUS status = RunWalk(kOperationLocate, kSubCodeExists, 0, 0, 0, nullptr, nullptr);
  State->Counting = nullptr;
  RestoreRanges(counting, base);
  DWORD count = 0;
  CountedWalk last;
  if (parted) {
    if (!noted.Walked) return 0;  // the walk did not start: as the first walk, which found nothing
    auto walk = [&noted](DWORD k) -> const CountedWalk& {
      return k < noted.Parted.size() && noted.Parted[k] != 0 && k < noted.Own.size() ? noted.Own[k] : noted.Shared;
    };
    while (count + 1 <= noted.Limit && walk(count + 1).First != 0 &&
           (count == 0 || walk(count + 1).First != walk(count).First)) {
      ++count;
    }
    last = walk(count + 1);
    StatusWord = last.Status;
  } else {
    const std::vector<DWORD> found = FirstTargets(base, RangeCount(*counting), noted.FirstRecord);
    while (count + 1 < found.size() && found[count + 1] != 0 &&
           (count == 0 || found[count + 1] != found[count])) {
      ++count;
    }
    last.First = count + 1 < found.size() ? found[count + 1] : 0;
    // The walk of the index after the count stops where the counting walk
    // was interrupted when it found nothing before; a walk that failed
    // further on failed no walk that stops before it.
    last.Interrupted = noted.Interrupted && last.First == 0;
    if (status != NOERROR && last.First != 0) StatusWord = NOERROR;
  }
  RecordPassState& pass = Session->Globals->Pass;
  pass.FirstTarget = last.First;
  pass.SecondTarget = 0;
  if (last.Interrupted) ReportMessage("LARIM: Interrupted by user!");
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
  if (counting->RangeCount != 0) {
    const CountWalk walk = CountWalkOf(*counting);
    count = walk == CountWalk::kIndexByIndex ? CountIndices(counting)
                                             : CountInOneWalk(counting, walk == CountWalk::kParted);
  }
  link = nullptr;
  FreeChunkDefinition(parsed);
  TargetType = savedType;
  State->ParseFlag = savedFlag;
  return count;
}
