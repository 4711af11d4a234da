// ProcessRTRecord: one step of the record walk. It counts the record, keeps
// the nesting counters (tables, hotspots, layers, BEGIN/END groups, the
// current paragraph definition and reference), matches the chunk's clauses
// against the record and runs the operation's steps on matched ranges: the
// insert step at a range's first record, the record step on each record of
// it, the append step when it ends.
//
// The clauses are satisfied one after another; when the last one is, a
// range begins. A range ends when the element of a satisfied clause ends;
// the clauses then step back so that a later occurrence can form the next
// range.
#include "chunk/chunk_definition.h"
#include "chunk/chunk_elements.h"
#include "chunk/pass_context.h"
#include "chunk/query_operations.h"
#include "chunk/rewriting_pass.h"
#include "chunk/target_starts.h"
#include "records/record_fields.h"
#include "records/record_list.h"

#include "nnotes/status.h"
#include "session/messages.h"

#include <array>
#include <cstring>

UserInterruptRoutine UserInterruptHook = nullptr;

namespace {

using namespace cdsig;

bool IsRowOrColumn(const chunkdef_info* c) {
  return c != nullptr && (c->ElementType == kElementRow || c->ElementType == kElementColumn);
}

DWORD FirstIndex(const chunkdef_info* c) { return c->RangeCount > 0 ? c->From[0] : 0; }

// A test of the clause's first lower bound. Each test asked answers alike
// for every bound from 2 up; in the shared walk of a count the counted
// clause answers as for such a bound, and the walks whose own bound (1 or
// 2 for walk 1 or 2) the test tells apart part from it here.
bool FirstIndexHolds(const chunkdef_info* c, ChunkPassContext* x, bool (*test)(DWORD first)) {
  IndexFirstRecords* counting = x->Counting;
  if (counting == nullptr || !counting->Parting || c != counting->Clause) return test(FirstIndex(c));
  const bool shared = test(0xFFFFFFFF);
  const DWORD base = FirstIndex(c);
  for (DWORD k = 1; k <= 2; ++k) {
    if (test(base + k - 1) != shared) PartWalk(counting, k);
  }
  return shared;
}

bool NotZero(DWORD first) { return first != 0; }
bool IsOne(DWORD first) { return first == 1; }
bool AboveOne(DWORD first) { return first > 1; }

WORD BeginTop(const ChunkPassContext* x) { return x->BeginDepth > 0 ? x->BeginStack[x->BeginDepth] : 0; }

// Satisfying a clause: the next one becomes current and the nesting values
// of this moment are kept in the clause.
void Satisfy(ChunkPassContext* x, chunkdef_info* c, bool resetNext = true) {
  x->LastClause = c;
  x->CurrentClause = c->PassNext;
  c->Done = 0;
  c->InsideFlag = 0;
  c->Snapshot[0] = static_cast<DWORD>(x->HotspotDepth);
  c->Snapshot[1] = static_cast<DWORD>(x->LayerDepth);
  c->Snapshot[2] = static_cast<DWORD>(x->TableDepth);
  c->Snapshot[3] = x->SkipState;
  c->Snapshot[4] = static_cast<DWORD>(x->BeginDepth);
  if (resetNext && x->CurrentClause != nullptr) x->CurrentClause->Occurrences = 0;
}

void StepBack(ChunkPassContext* x, chunkdef_info* c) {
  x->CurrentClause = c;
  x->LastClause = c->PassPrev;
}

// Paragraph records inside a table cell marked in CellFlags are not tracked.
bool TracksParagraphs(const ChunkPassContext* x) {
  const LONG depth = x->WriterTableDepth;
  return !(depth >= 0 && depth < kWriterTableDepths && x->CellFlags[depth]);
}

// The current paragraph definition, cut at the holder's size, with the
// record's own length in its header.
void TakeDefinition(const BYTE* data, DWORD length, ChunkPassContext* x) {
  DWORD n = length < kPassPabDefinitionSize ? length : kPassPabDefinitionSize;
  std::memset(x->ParagraphDefinition, 0, sizeof x->ParagraphDefinition);
  std::memcpy(x->ParagraphDefinition, data, n);
  WORD recordLength = static_cast<WORD>(length > 0xFFFF ? 0xFFFF : length);
  std::memcpy(x->ParagraphDefinition + 2, &recordLength, sizeof recordLength);
  x->DefinitionChanged = 1;
}

void TakeReference(const BYTE* data, DWORD length, ChunkPassContext* x) {
  x->ReferenceSeen = 1;
  x->ParagraphReference.PABID = recfield::Word(data, length, 2);
}

// The item's current text record.
void TakeText(const BYTE* data, DWORD length, ChunkPassContext* x) {
  if (x->CurrentText != nullptr && length >= sizeof(CDTEXT)) std::memcpy(x->CurrentText, data, sizeof(CDTEXT));
}

[[gnu::always_inline]] inline void KeepNesting(const BYTE* data, WORD s, DWORD length, WORD prev, ChunkPassContext* x) {
  switch (s) {
    case kBegin: {
      WORD w = recfield::Wrapped(data, length);
      if (w == kPreTableBegin) {
        x->TableExtensionFlag = 1;
        ++x->TableDepth;
      }
      if (x->BeginDepth < kBeginStackDepth) x->BeginStack[++x->BeginDepth] = w;
      if (w == kV5HotspotBegin || w == kHotspotBegin || w == kV4HotspotBegin) ++x->HotspotDepth;
      if (w == kLayer) ++x->LayerDepth;
      return;
    }
    case kEnd: {
      WORD w = recfield::Wrapped(data, length);
      if (x->BeginDepth > 0) --x->BeginDepth;
      if (IsHotspotEndSig(w)) --x->HotspotDepth;
      if (w == kLayer) --x->LayerDepth;
      return;
    }
    case kPreTableBegin:
      if (!x->TableExtensionFlag) {
        x->TableExtensionFlag = 1;
        ++x->TableDepth;
      }
      return;
    case kTableBegin:
    case kNestedTableBegin:
      if (!x->TableExtensionFlag) ++x->TableDepth;
      return;
    case kTableCell:
    case kNestedTableCell:
      x->TableExtensionFlag = 0;
      return;
    case kTableEnd:
    case kNestedTableEnd:
      --x->TableDepth;
      return;
    case kHotspotBegin:
    case kV4HotspotBegin:
      if (s == kHotspotBegin && prev == kV4HotspotBegin) return;
      if (!(x->BeginDepth > 0 && BeginTop(x) == kV4HotspotBegin)) ++x->HotspotDepth;
      return;
    case kHotspotEnd:
    case kV4HotspotEnd:
      if (!(x->BeginDepth > 0 && BeginTop(x) == kV4HotspotBegin)) --x->HotspotDepth;
      return;
    case kText:
      TakeText(data, length, x);
      return;
    case kPabDefinition:
      if (TracksParagraphs(x)) TakeDefinition(data, length, x);
      return;
    case kPabReference:
      if (TracksParagraphs(x)) TakeReference(data, length, x);
      return;
    case kHideRegion: {
      WORD flags = recfield::Word(data, length, 6);
      if (!x->InRange && (flags & 0x0001)) {
        x->SkipState = 1;
      } else if (flags & 0x0002) {
        x->SkipState = 0;
      }
      return;
    }
    default:
      return;
  }
}

// The whole operation on one record: a complete single-record occurrence
// of the last clause.
STATUS RunWholeOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  x->InRange = 1;
  STATUS status = ApplyInsertOperation(data, s, length, x);
  if (status == NOERROR) status = ApplyRecordOperation(data, s, length, x);
  if (status == NOERROR) status = ApplyAppendOperation(data, s, length, x);
  x->OpAppliedHere = 1;
  x->InRange = 0;
  if (x->SingleTarget) x->MatchingDone = 1;
  return status;
}

enum class Forward { kGoOn, kEndStep };

// An OUTSIDE clause stays unsatisfied while an occurrence of its element
// lasts: until a record ends it with the nesting back where the clause was
// satisfied (a nested table or hotspot inside it does not end it). Returns
// true when the occurrence ended before this record, which is then tested
// afresh; a record that closes the occurrence belongs to it, and the next
// record is tested.
bool OutsideOccurrenceEnds(chunkdef_info* c, const BYTE* data, WORD s, WORD prev, ChunkPassContext* x) {
  int selected = 0, endBefore = 0;
  if (x->TableDepth != static_cast<LONG>(c->Snapshot[2]) ||
      x->HotspotDepth != static_cast<LONG>(c->Snapshot[0]) ||
      x->LayerDepth != static_cast<LONG>(c->Snapshot[1]) ||
      !MatchTextDescriptor(c, data, s, prev, &selected, &endBefore, 0, x)) {
    return false;
  }
  c->OccurrenceOpen = 0;
  return endBefore != 0;
}

// A clause satisfied at once (BEFORE, END, OUTSIDE) is satisfied at the
// level outside a table that its record opens or closes: the tables its
// range runs into are tested from that level.
void KeepOuterLevel(ChunkPassContext* x, chunkdef_info* c) {
  LONG outer = x->OuterTableDepth < x->TableDepth ? x->OuterTableDepth : x->TableDepth;
  c->Snapshot[2] = static_cast<DWORD>(outer);
}

// The record that satisfies a BEFORE or END clause at once is counted as an
// occurrence of its element when it opens one (paragraphs and records count
// the item's first paragraph or record themselves). True when it opens the
// selected one.
bool OpensSelectedAtOnce(chunkdef_info* c, const BYTE* data, WORD s, WORD prev, ChunkPassContext* x) {
  if (c->ElementType == kElementRecord || IsParagraphElement(c->ElementType)) return false;
  int complete = 0;
  return MatchElementDescriptor(c, data, s, prev, &complete, x) != 0;
}

// The forward matching of the clauses from the current one. Sets
// satisfied when a clause was satisfied; a whole-record operation leaves its
// status in status and ends the step.
Forward MatchForward(const BYTE* data, WORD s, DWORD length, WORD prev, ChunkPassContext* x,
                     bool* satisfied, STATUS* status) {
  chunkdef_info* c;
  while ((c = x->CurrentClause) != nullptr && !c->Done) {
    int complete = 0;
    switch (c->Position) {
      case kPositionContains:
      case kPositionInside: {
        int m = MatchElementDescriptor(c, data, s, prev, &complete, x);
        if (m && complete && c->PassNext == nullptr && !x->InRange) {
          *status = RunWholeOperation(data, s, length, x);
          return Forward::kEndStep;
        }
        if (m) {
          Satisfy(x, c, FirstIndexHolds(c, x, NotZero));
          *satisfied = true;
          continue;
        }
        if (IsTableCell(s) && IsRowOrColumn(c) && IsRowOrColumn(x->LastClause)) {
          StepBack(x, x->LastClause);
        }
        return Forward::kGoOn;
      }
      case kPositionOutside: {
        if (c->OccurrenceOpen && !OutsideOccurrenceEnds(c, data, s, prev, x)) return Forward::kGoOn;
        int m = MatchElementDescriptor(c, data, s, prev, &complete, x);
        if (m && complete) {
          c->PendingRecord = x->RecordNumber + 1;
          return Forward::kGoOn;
        }
        if (m) {
          c->OccurrenceOpen = 1;  // the range resumes after it
          return Forward::kGoOn;
        }
        Satisfy(x, c);
        KeepOuterLevel(x, c);
        *satisfied = true;
        continue;
      }
      case kPositionBefore:
        if ((c->ElementType == kElementRecord || IsParagraphElement(c->ElementType)) &&
            FirstIndexHolds(c, x, IsOne)) {
          return Forward::kEndStep;  // nothing lies before the first one
        }
        if (OpensSelectedAtOnce(c, data, s, prev, x)) {
          c->Done = 1;  // the selected occurrence starts here: nothing lies before it
          if (c->PassPrev != nullptr) c->PassPrev->Done = 1;
          return Forward::kEndStep;
        }
        [[fallthrough]];
      case kPositionEverything:
      case kPositionEnd: {
        if (c->Position == kPositionEnd) OpensSelectedAtOnce(c, data, s, prev, x);
        Satisfy(x, c);
        if (c->Position != kPositionEverything) KeepOuterLevel(x, c);
        *satisfied = true;
        chunkdef_info* next = x->CurrentClause;
        if (IsRowOrColumn(next)) {
          x->LastClause = next;
          x->CurrentClause = next->PassNext;
          if (x->CurrentClause != nullptr) x->CurrentClause->Occurrences = 0;
        }
        continue;
      }
      case kPositionAfter: {
        int m = MatchElementDescriptor(c, data, s, prev, &complete, x);
        if (m && complete) {
          c->PendingRecord = x->RecordNumber + 1;
          return Forward::kGoOn;
        }
        int selected = 0, endBefore = 0;
        if (!MatchTextDescriptor(c, data, s, prev, &selected, &endBefore, m, x)) {
          return Forward::kGoOn;
        }
        if (endBefore) {
          Satisfy(x, c);
          *satisfied = true;
          continue;
        }
        c->PendingRecord = x->RecordNumber + 1;
        return Forward::kGoOn;
      }
      case kPositionStart: {
        if (!MatchElementDescriptor(c, data, s, prev, &complete, x)) return Forward::kGoOn;
        Satisfy(x, c);
        *satisfied = true;
        continue;
      }
      default:
        return Forward::kGoOn;
    }
  }
  return Forward::kGoOn;
}

// Whether the record lies at the nesting level of the last
// clause's element, so that it may end it.
bool AtElementLevel(const BYTE* data, WORD s, DWORD length, const ChunkPassContext* x) {
  const chunkdef_info* l = x->LastClause;
  auto snap = [l](int i) { return static_cast<LONG>(l->Snapshot[i]); };
  WORD wrapped = (s == kBegin || s == kEnd) ? recfield::Wrapped(data, length) : 0;
  if (l->Position == kPositionContains || l->Position == kPositionInside) {
    if (IsHotspotBeginSig(s) && x->HotspotDepth != snap(0) + 1) return false;
    if (l->ElementType != kElementGraphic) {
      bool hotspotEnd = (IsHotspotEndSig(s) && x->BeginDepth == snap(4)) ||
                        (s == kEnd && wrapped == kV4HotspotEnd);
      if (hotspotEnd) {
        if (x->HotspotDepth != snap(0) - 1) return false;
      } else {
        if (x->HotspotDepth != snap(0)) return false;
        if (s == kBegin && wrapped == kLayer) return false;
        if (s == kEnd && wrapped == kLayer && x->LayerDepth == snap(1)) return false;
        if (x->LayerDepth > snap(1)) return false;
      }
    }
  }
  if (l->ElementType == kElementTable && (l->Position == kPositionOutside ||
                                          l->Position == kPositionBefore ||
                                          l->Position == kPositionEnd)) {
    // Satisfied outside the tables it looks for: a table of the clause's
    // level opens one level down (at its table begin, or at the pre-table
    // record that counts it) and closes back at that level; nested tables
    // are part of their table.
    bool opens = IsTableBegin(s) || s == kPreTableBegin || (s == kBegin && wrapped == kPreTableBegin);
    return x->TableDepth == snap(2) + (opens ? 1 : 0);
  }
  bool paragraph = IsParagraphElement(l->ElementType);
  if (IsTableBegin(s)) return x->TableDepth == snap(2) + 1 && paragraph;
  if (IsTableEnd(s) || (s == kEnd && IsTableEnd(wrapped))) return x->TableDepth == snap(2) - 1;
  return x->TableDepth == snap(2) || paragraph;
}

// Whether the record step is left out at the end of a range (only the
// append step runs).
bool SkipRecordStepAtEnd(WORD s, const chunkdef_info* reached, int endBefore, int lastStartMatched) {
  if (IsTableCell(s)) return true;
  WORD t = reached != nullptr ? reached->ElementType : 0;
  if (s == kText && t == kElementStylizedText) return true;
  if (IsParagraphElement(t) &&
      (s == kParagraph || IsTableBegin(s) || IsTableEnd(s) || s == kPreTableBegin)) {
    return true;
  }
  if (t == kElementGraphic) {
    if (s <= 148) return true;
    if (s == kGraphic) return !lastStartMatched;
    if (s > 160) return !(s == kEnd && !endBefore);
  }
  return false;
}

// The clauses are matched again on the record that ended a range,
// so that a new range can begin there. Returns true when every clause is
// satisfied again.
bool MatchAgain(const BYTE* data, WORD s, DWORD length, WORD prev, ChunkPassContext* x) {
  chunkdef_info* c;
  while ((c = x->CurrentClause) != nullptr) {
    int complete = 0;
    switch (c->Position) {
      case kPositionContains:
      case kPositionInside:
      case kPositionStart: {
        if (!MatchElementDescriptor(c, data, s, prev, &complete, x)) return false;
        if (IsTableCell(s) && c->ElementType == kElementRow && c->PassNext != nullptr &&
            c->PassNext->ElementType == kElementColumn) {
          int columnComplete = 0;
          if (!MatchElementDescriptor(c->PassNext, data, s, prev, &columnComplete, x)) return false;
        }
        x->OpAppliedHere = 0;
        Satisfy(x, c);
        continue;
      }
      case kPositionOutside:
      case kPositionAfter: {
        int m = MatchElementDescriptor(c, data, s, prev, &complete, x);
        int selected = 0, endBefore = 0;
        if (!MatchTextDescriptor(c, data, s, prev, &selected, &endBefore, m, x)) return false;
        Satisfy(x, c);
        continue;
      }
      case kPositionEverything:
        Satisfy(x, c);
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Whether the end walk from clause d back can step back at all: one of
// the clauses tests for the end of its element (EVERYTHING, AFTER and
// START clauses are passed over).
bool MayEndRange(const chunkdef_info* d) {
  for (; d != nullptr; d = d->PassPrev) {
    switch (d->Position) {
      case kPositionContains:
      case kPositionInside:
      case kPositionOutside:
      case kPositionBefore:
      case kPositionEnd:
        return true;
      default:
        break;
    }
  }
  return false;
}

// The record is tested against the element of the last clause; a
// range may end here and, after a re-evaluation, a new one begin.
STATUS EndRange(const BYTE* data, WORD s, DWORD length, WORD prev, ChunkPassContext* x) {
  if (x->LastClause == nullptr || !MayEndRange(x->LastClause) || !AtElementLevel(data, s, length, x)) {
    return NOERROR;
  }
  STATUS status = NOERROR;
  chunkdef_info* d = x->LastClause;
  chunkdef_info* reached = d;
  int visited = 0;
  int lastStartMatched = 0;
  int lastEndBefore = 0;
  bool steppedBack = false;
  while (d != nullptr) {
    ++visited;
    int complete = 0, selected = 0, endBefore = 0;
    switch (d->Position) {
      case kPositionContains:
      case kPositionInside: {
        lastStartMatched = 0;
        if (!MatchTextDescriptor(d, data, s, prev, &selected, &endBefore, 0, x)) {
          d = nullptr;
          break;
        }
        lastEndBefore = endBefore;
        chunkdef_info* to = d;
        if (IsTableCell(s) && d->ElementType == kElementColumn && d->PassPrev != nullptr &&
            d->PassPrev->ElementType == kElementRow) {
          to = d->PassPrev;
        }
        StepBack(x, to);
        reached = to;
        steppedBack = true;
        if (endBefore && x->InRange) {
          status = ApplyAppendOperation(data, s, length, x);
          x->InRange = 0;
          if (status != NOERROR) return status;
        }
        if (x->CurrentClause->ElementType == kElementTable && IsTableEnd(s)) {
          d = nullptr;
          break;
        }
        chunkdef_info* last = x->LastClause;
        chunkdef_info* current = x->CurrentClause;
        bool pair = last != nullptr && last->ElementType == current->ElementType &&
                    ((current->Position == kPositionContains && last->Position == kPositionInside) ||
                     (current->Position == kPositionInside && last->Position == kPositionContains));
        d = pair ? nullptr : last;
        break;
      }
      case kPositionOutside:
      case kPositionBefore: {
        int m = MatchElementDescriptor(d, data, s, prev, &complete, x);
        lastStartMatched = m;
        if (!m) {
          d = nullptr;
          break;
        }
        StepBack(x, d);
        reached = d;
        steppedBack = true;
        if (d->Position == kPositionOutside && !complete) d->OccurrenceOpen = 1;
        if (d->Position == kPositionBefore) {
          d->Done = 1;
          if (d->PassPrev != nullptr) d->PassPrev->Done = 1;
        }
        d = d->PassPrev;
        break;
      }
      case kPositionEnd: {
        int m = MatchElementDescriptor(d, data, s, prev, &complete, x);
        lastStartMatched = m;
        bool ends = (m && complete) || MatchTextDescriptor(d, data, s, prev, &selected, &endBefore, m, x);
        if (!ends) {
          d = nullptr;
          break;
        }
        lastEndBefore = endBefore;
        StepBack(x, d);
        reached = d;
        steppedBack = true;
        d->Done = 1;
        if (d->PassPrev != nullptr) d->PassPrev->Done = 1;
        d->InsideFlag = 0;
        d = d->PassPrev;
        break;
      }
      default:
        d = d->PassPrev;
        break;
    }
  }

  // A range ends when the end walk stepped back from the clauses that made it.
  if (x->InRange && steppedBack) {
    if (IsTableEnd(s) && visited >= 2) {
      status = ApplyAppendOperation(data, s, length, x);
    } else if (reached->Position == kPositionInside || reached->Position == kPositionOutside ||
               reached->Position == kPositionBefore) {
      status = ApplyAppendOperation(data, s, length, x);
    } else {
      if (!SkipRecordStepAtEnd(s, reached, lastEndBefore, lastStartMatched)) {
        status = ApplyRecordOperation(data, s, length, x);
        x->OpAppliedHere = 1;
      }
      if (status == NOERROR) status = ApplyAppendOperation(data, s, length, x);
    }
    x->InRange = 0;
    if (x->SingleTarget) x->MatchingDone = 1;
  }

  if (!steppedBack || x->MatchingDone) return status;
  bool again = IsTableCell(s) || (s == kText && x->CurrentClause != nullptr &&
                             x->CurrentClause->ElementType == kElementStylizedText);
  if (again) {
    if (MatchAgain(data, s, length, prev, x) && !x->InRange) {
      x->InRange = 1;
      return ApplyInsertOperation(data, s, length, x);
    }
    return status;
  }
  // An occurrence that ended before this record (a paragraph at the next
  // paragraph's start, a run or graphic at the next one) leaves the record
  // free: it is tested as the start of the next occurrence, as any record
  // after a range is.
  bool endedBefore = lastEndBefore && (reached->Position == kPositionContains ||
                                       reached->Position == kPositionInside);
  if (status != NOERROR || !endedBefore || x->InRange) return status;
  bool satisfied = false;
  if (MatchForward(data, s, length, prev, x, &satisfied, &status) == Forward::kEndStep) return status;
  if (x->CurrentClause == nullptr && !x->InRange) {
    x->InRange = 1;
    return ApplyInsertOperation(data, s, length, x);
  }
  return status;
}

// The steps every record takes before it is matched: it is counted, the
// interrupt hook is asked at every hundredth record, and the nesting is
// kept. False when the host interrupted the walk.
bool EnterRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  x->OpAppliedHere = 0;
  x->SkipRecordStep = 0;
  ++x->RecordNumber;
  if (x->RecordNumber % 100 == 1 && UserInterruptHook != nullptr &&
      UserInterruptHook(x->RecordNumber, x->RecordNumber / 100, length, x) != 0) {
    // A count reports it once, for the walk whose result ends the count.
    if (x->Counting != nullptr) x->Counting->Interrupted = true;
    else ReportMessage("LARIM: Interrupted by user!");
    return false;
  }
  x->LastRecordNumber = x->RecordNumber;
  const WORD prev = x->RecordNumber == 1 ? 0 : x->PreviousSignature;
  x->OuterTableDepth = x->TableDepth;
  KeepNesting(data, s, length, prev, x);
  return true;
}

// Whether the rest of the walk is a rendering's tail: its range is open
// with every clause satisfied and no record can end it (no clause from the
// last one back tests for the end of its element, as in an "Everything"
// chunk), so each record's step only moves the end of the render span.
bool InRenderTail(const ChunkPassContext* x) {
  return x->Op == kOpRender && x->InRange && x->CurrentClause == nullptr && !x->Rewrite &&
         x->Counting == nullptr && x->ConsumeMark == 0 && UserInterruptHook == nullptr &&
         (x->MatchingDone || x->LastClause == nullptr || !MayEndRange(x->LastClause));
}

// What a record of the rendering's tail does to the walker's state, by
// signature (byte signatures, and word signatures by their low byte): most
// records do nothing; the item's current text record and the paragraph
// definition and reference are the latest of their kind, so only the last
// one of each is read; the rest go through KeepNesting as they come.
constexpr BYTE kTailNone = 0, kTailText = 1, kTailReference = 2, kTailDefinition = 3, kTailNesting = 4;
constexpr unsigned TailIndex(WORD s) { return s <= 0xFF ? s : s >= 0xFF00 ? s - 0xFE00u : 0u; }
constexpr auto kTailKinds = [] {
  std::array<BYTE, 512> kinds{};
  kinds[TailIndex(kText)] = kTailText;
  kinds[TailIndex(kPabReference)] = kTailReference;
  kinds[TailIndex(kPabDefinition)] = kTailDefinition;
  for (WORD s : {kBegin, kEnd, kPreTableBegin, kTableBegin, kNestedTableBegin, kTableCell, kNestedTableCell,
                 kTableEnd, kNestedTableEnd, kHotspotBegin, kV4HotspotBegin, kHotspotEnd, kV4HotspotEnd,
                 kHideRegion}) {
    kinds[TailIndex(s)] = kTailNesting;
  }
  return kinds;
}();
static_assert(kTailKinds[0] == kTailNone, "signatures outside both ranges take no step");

// The tail of a rendering's walk to the end of the list: for each record
// the steps WalkRecord and ProcessRTRecord take there, without the
// matching that can no longer change anything, leaving the walker's state
// as they leave it. Nothing reads the render span while the tail runs, so
// its end is moved once, to the last record.
void WalkRenderTail(ChunkPassContext* x) {
  RecordNode* node = x->Cursor;
  RecordNode* last = nullptr;
  const RecordNode* text = nullptr;
  const RecordNode* reference = nullptr;
  const RecordNode* definition = nullptr;
  PabStyleMapWalk* const styleMap = x->StyleMapWalk.get();
  DWORD number = x->RecordNumber;
  WORD prev = x->PreviousSignature;
  for (; node != nullptr && node->Length != 0; node = node->Next) {
    PrefetchFollowingNodes(node);
    if (styleMap != nullptr) styleMap->See(node);
    const WORD s = node->Signature;
    ++number;
    const BYTE kind = kTailKinds[TailIndex(s)];
    if (kind != kTailNone) switch (kind) {
      case kTailText:
        if (node->Length >= sizeof(CDTEXT)) text = node;  // the latest that holds a whole one
        break;
      case kTailReference:
        if (TracksParagraphs(x)) reference = node;
        break;
      case kTailDefinition:
        if (TracksParagraphs(x)) definition = node;
        break;
      default:
        if (IsTableBegin(s) && x->WriterTableDepth < kWriterTableDepths - 1) ++x->WriterTableDepth;
        x->OuterTableDepth = x->TableDepth;
        KeepNesting(node->Data, s, node->Length, number == 1 ? 0 : prev, x);
        if (IsTableBegin(s)) x->TableExtensionFlag = 0;
        if (IsTableEnd(s) && x->WriterTableDepth > 0) --x->WriterTableDepth;
        break;
    }
    prev = s;
    last = node;
  }
  x->Cursor = node;
  if (last == nullptr) return;
  // The state the last record's steps leave.
  x->OpAppliedHere = 0;
  x->SkipRecordStep = 0;
  x->RecordNumber = number;
  x->LastRecordNumber = number;
  x->PreviousSignature = prev;
  if (kTailKinds[TailIndex(last->Signature)] != kTailNesting) x->OuterTableDepth = x->TableDepth;
  if (text != nullptr) TakeText(text->Data, text->Length, x);
  if (reference != nullptr) TakeReference(reference->Data, reference->Length, x);
  if (definition != nullptr) TakeDefinition(definition->Data, definition->Length, x);
  x->Cursor = last;
  MarkRenderSpan(x);
  x->Cursor = last->Next;
}

} // namespace

STATUS ProcessRTRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (!EnterRecord(data, s, length, x)) return nnstatus::kGeneralFailure;
  const WORD prev = x->RecordNumber == 1 ? 0 : x->PreviousSignature;

  STATUS status = NOERROR;
  if (!x->MatchingDone) {
    bool satisfied = false;
    chunkdef_info* c = x->CurrentClause;
    if (c != nullptr && c->PendingRecord != 0 && c->PendingRecord == x->RecordNumber) {
      c->PendingRecord = 0;
      Satisfy(x, c);
      satisfied = true;
    }
    c = x->CurrentClause;
    if (c != nullptr && IsParagraphElement(c->ElementType) &&
        (c->Position == kPositionBefore || c->Position == kPositionEnd) && x->Cursor != nullptr &&
        x->Cursor->Number == 1 && s != kParagraph && FirstIndexHolds(c, x, AboveOne)) {
      c->Occurrences = 1;  // the first paragraph has no paragraph record of its own
    }
    // With every clause satisfied there is nothing to match forward.
    Forward f = x->CurrentClause != nullptr ? MatchForward(data, s, length, prev, x, &satisfied, &status)
                                            : Forward::kGoOn;
    if (f == Forward::kGoOn) {
      if (x->CurrentClause == nullptr && !x->InRange) {
        x->InRange = 1;
        status = ApplyInsertOperation(data, s, length, x);
      } else if (!satisfied) {
        status = EndRange(data, s, length, prev, x);
      }
    }
  }

  if (IsTableBegin(s)) x->TableExtensionFlag = 0;
  x->PreviousSignature = s;
  if (status != NOERROR) return status;
  x->LastRecordNumber = x->RecordNumber;
  if (x->OpAppliedHere) return NOERROR;
  if (x->InRange && !x->SkipRecordStep) return ApplyRecordOperation(data, s, length, x);
  // Records a step consumed past its range's end were written by it: the
  // copy of untouched records starts after them.
  if (x->Rewrite && length != 0 && x->CopyMark == 0 && x->RecordNumber > x->ConsumeMark) {
    x->CopyMark = x->RecordNumber;
  }
  return NOERROR;
}

void PrepareClauses(ChunkPassContext* x, chunkdef_info* clauses, chunkdef_info* extra) {
  chunkdef_info* previous = nullptr;
  for (chunkdef_info* c = clauses; c != nullptr; c = c->Next) {
    c->PassPrev = previous;
    c->PassNext = nullptr;
    if (previous != nullptr) previous->PassNext = c;
    c->Occurrences = 0;
    c->Done = 0;
    c->OccurrenceOpen = 0;
    c->PendingRecord = 0;
    std::memset(c->Snapshot, 0, sizeof c->Snapshot);  // the nesting at the item's start
    previous = c;
  }
  for (chunkdef_info* c = extra; c != nullptr; c = c->Next) {
    c->PassPrev = previous;
    c->PassNext = nullptr;
    if (previous != nullptr) previous->PassNext = c;
    c->Occurrences = 0;
    previous = c;
  }
  x->Clauses = clauses != nullptr ? clauses : extra;
  x->CurrentClause = x->Clauses;
  x->LastClause = nullptr;
}

void StartWalk(ChunkPassContext* x, ItemRecords* list) {
  x->Records = list;
  x->RecordNumber = 0;
  x->PreviousSignature = 0;
  x->Cursor = list != nullptr ? list->FirstNode : nullptr;
  x->CopyResumeNode = nullptr;
  x->Definitions.Through = nullptr;
  x->Definitions.Latest.clear();
}

bool WalkRecord(ChunkPassContext* x, STATUS* status) {
  RecordNode* node = x->Cursor;
  if (node == nullptr || node->Length == 0) return false;
  if (x->StyleMapWalk != nullptr) x->StyleMapWalk->See(node);
  WORD s = node->Signature;
  if (x->Rewrite) {
    *status = CheckRewrittenRecord(s, node->Length);
    if (*status != NOERROR) return false;
  }
  if (!x->Rewrite && IsTableBegin(s) && x->WriterTableDepth < kWriterTableDepths - 1) {
    ++x->WriterTableDepth;
  }
  *status = ProcessRTRecord(node->Data, s, node->Length, x);
  if (*status != NOERROR) return false;
  if (!x->Rewrite && x->Cursor != nullptr && IsTableEnd(x->Cursor->Signature) &&
      x->WriterTableDepth > 0) {
    --x->WriterTableDepth;
  }
  if (x->Cursor == nullptr) return false;
  x->PreviousSignature = x->Cursor->Signature;
  x->Cursor = x->Cursor->Next;
  return true;
}

STATUS EndWalk(ChunkPassContext* x, STATUS status) {
  if (status == nnstatus::kNotFound) status = NOERROR;
  if (status == NOERROR && x->InRange) {
    // A range that reached the end of the item ends at the item's current
    // text record.
    CDTEXT text{};
    if (x->CurrentText != nullptr) text = *x->CurrentText;
    text.Header.Signature = kText;
    text.Header.Length = sizeof(CDTEXT);
    status = ApplyAppendOperation(reinterpret_cast<const BYTE*>(&text), kText, sizeof(CDTEXT), x);
    x->InRange = 0;
  }
  return status;
}

STATUS WalkRecordList(ChunkPassContext* x, ItemRecords* list) {
  if (x->Counting != nullptr && x->Counting->Starts != nullptr) return KeepTargetStartsWalk(x, list);
  if (x->Counting != nullptr && x->Counting->ByWalks) return CountByWalks(x, list);
  if (const WalkerState* start = TargetStartOf(x, list)) return WalkFromTargetStart(x, list, *start);
  StartWalk(x, list);
  STATUS status = NOERROR;
  while (WalkRecord(x, &status)) {
    if (InRenderTail(x)) {
      WalkRenderTail(x);
      break;
    }
  }
  return EndWalk(x, status);
}
