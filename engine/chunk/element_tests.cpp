// The walker's two element tests: MatchElementDescriptor (does this record
// open a selected occurrence of the clause's element, or lie inside it) and
// MatchTextDescriptor (does it end the current occurrence). Both are driven
// by ChunkElementTable; they look at the record in hand and, where an
// element needs it, search along the list from the cursor.
#include "chunk/chunk_definition.h"
#include "chunk/chunk_elements.h"
#include "chunk/pass_context.h"
#include "chunk/target_starts.h"
#include "records/record_fields.h"
#include "htmlimport/font_filters.h"

#include <cstddef>
#include <cstring>

static_assert(offsetof(CDPABDEFINITION, Flags) == cdoff::kPabDefinitionFlags,
              "the walker reads paragraph flags at this offset");

namespace {

using namespace cdsig;

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool ContainsNoCase(const char* text, std::size_t n, const char* pattern, std::size_t m) {
  if (m > n) return false;
  for (std::size_t i = 0; i + m <= n; ++i) {
    if (EqualNoCase(text + i, pattern, m)) return true;
  }
  return false;
}

// The text of a run record (after its header and FONTID).
struct Run {
  const RecordNode* node = nullptr;
  const char* text = nullptr;
  std::size_t length = 0;
  DWORD fontId = 0;
};

Run RunOf(const RecordNode* node) {
  Run r;
  if (node == nullptr || node->Length < cdoff::kTextStart) return r;
  r.node = node;
  r.text = reinterpret_cast<const char*>(node->Data) + cdoff::kTextStart;
  r.length = node->Length - cdoff::kTextStart;
  r.fontId = recfield::Dword(node->Data, node->Length, 4);
  return r;
}

// The run a text-effect record introduces: the next CDTEXT, or the CDTEXT
// after a BEGIN wrapping CDTEXT that follows it.
const RecordNode* RunAfterTextEffect(const RecordNode* node) {
  const RecordNode* next = node->Next;
  if (next == nullptr) return nullptr;
  if (next->Signature == kText) return next;
  if (IsBeginOf(next, kText) && next->Next != nullptr && next->Next->Signature == kText) {
    return next->Next;
  }
  return nullptr;
}

// The run a record itself stands for: a text record, the record after a
// BEGIN wrapping one, or the run after a text-effect record.
const RecordNode* OwnRun(const RecordNode* node) {
  if (node == nullptr) return nullptr;
  if (IsTextRecord(node->Signature)) return node;
  if (node->Signature == kBegin) {
    WORD w = recfield::Wrapped(node);
    if (IsTextRecord(w) && node->Next != nullptr && node->Next->Signature == w) return node->Next;
    return nullptr;
  }
  if (node->Signature == kTextEffect) return RunAfterTextEffect(node);
  return nullptr;
}

} // namespace

// The latest CDPABDEFINITION of PABID id before the cursor. The pass's
// index of passed definitions is brought up to the cursor. When moving on
// from the last node it took in does not meet the cursor (the cursor went
// elsewhere), the index starts again empty and the list is searched
// backwards from the cursor.
const RecordNode* DefinitionBeforeCursor(ChunkPassContext* context, WORD id) {
  const RecordNode* cursor = context->Cursor;
  PassedDefinitions& passed = context->Definitions;
  if (passed.Through != cursor->Prev) {
    const RecordNode* n = passed.Through != nullptr ? passed.Through->Next
                          : context->Records != nullptr ? context->Records->FirstNode
                                                        : nullptr;
    for (; n != nullptr && n != cursor; n = n->Next) {
      if (n->Signature == kPabDefinition) passed.Latest[recfield::Word(n, 4)] = n;
      passed.Through = n;
    }
    if (n != cursor) {
      passed.Through = nullptr;
      passed.Latest.clear();
      for (const RecordNode* p = cursor->Prev; p != nullptr; p = p->Prev) {
        if (p->Signature == kPabDefinition && recfield::Word(p, 4) == id) return p;
      }
      return nullptr;
    }
  }
  auto found = passed.Latest.find(id);
  return found != passed.Latest.end() ? found->second : nullptr;
}

namespace {

// The paragraph definition that governs the paragraph at the cursor: at the
// first CDPABREFERENCE from the cursor, the CDPABDEFINITION of its PABID
// found backwards; or a CDPABDEFINITION reached first. No definition lies
// between the cursor and that reference, so the one found backwards from
// the reference is the latest before the cursor.
const RecordNode* GoverningDefinition(ChunkPassContext* context) {
  for (const RecordNode* n = context->Cursor; n != nullptr; n = n->Next) {
    if (n->Signature == kPabDefinition) return n;
    if (n->Signature != kPabReference) continue;
    return DefinitionBeforeCursor(context, recfield::Word(n, 2));
  }
  return nullptr;
}

WORD DefinitionFlags(const RecordNode* definition) {
  return recfield::Word(definition, cdoff::kPabDefinitionFlags);
}

// Whether a paragraph reference opens a paragraph: not right after a
// paragraph record, a definition or a hide formula, which opened it or
// belong to it. A style name belongs to the definition before it, so a
// reference after one opens a paragraph only when that definition's own
// place would: at the item's first record, where a definition followed by
// a style name leaves the opening to the reference, or where no paragraph
// record, definition or hide formula stands before the style names.
bool ReferenceOpensParagraph(const RecordNode* reference, WORD prev) {
  if (prev == kParagraph || prev == kPabDefinition || prev == kPabHide) return false;
  if (prev != kStyleName) return true;
  const RecordNode* p = reference->Prev;
  while (p != nullptr && p->Signature == kStyleName) p = p->Prev;
  if (p == nullptr) return true;
  if (p->Signature == kPabDefinition) return p->Number == 1;
  return p->Signature != kParagraph && p->Signature != kPabHide;
}

bool HasTextBetweenReferences(const RecordNode* cursor) {
  const RecordNode* n = cursor;
  while (n != nullptr && n->Signature != kPabReference) n = n->Next;
  if (n == nullptr) return false;
  for (n = n->Next; n != nullptr && n->Signature != kPabReference; n = n->Next) {
    if (IsTextRecord(n->Signature) && n->Length > cdoff::kTextStart) return true;
  }
  return false;
}

bool NonBlankAhead(const RecordNode* cursor) {
  for (const RecordNode* n = cursor; n != nullptr; n = n->Next) {
    WORD s = n->Signature;
    if (IsTextRecord(s)) {
      if (n->Length > cdoff::kTextStart) return true;
      return false;
    }
    if (s == kV5HotspotEnd || s == kPabReference || s == kTableCell || s == kHotspotEnd ||
        s == kV4HotspotEnd || s == kNestedTableCell) {
      return false;
    }
  }
  return false;
}

// ID and NAME: the identifier or name of the first CDIDNAME (or 0xFF7B)
// from the cursor, before a table end or END record, equals text exactly.
bool IdNameMatches(const RecordNode* cursor, SWORD kind, const char* text) {
  std::size_t want = std::strlen(text);
  for (const RecordNode* n = cursor; n != nullptr; n = n->Next) {
    WORD s = n->Signature;
    if (IsTableEnd(s) || s == kEnd) return false;
    if (s != kIdName && s != kHtmlAttributes) continue;
    // Texts follow in the order of their lengths: identifier, class,
    // style, title, other, name.
    DWORD offset = cdoff::kIdNameTexts;
    DWORD lengths[6];
    for (int i = 0; i < 6; ++i) lengths[i] = recfield::Word(n, 4 + 2 * i);
    int wanted = kind == kMatchId ? 0 : 5;
    for (int i = 0; i < wanted; ++i) offset += lengths[i];
    DWORD have = lengths[wanted];
    if (have != want || offset > n->Length || have > n->Length - offset) return false;
    return std::memcmp(n->Data + offset, text, want) == 0;
  }
  return false;
}

const ParsedFont* FontOf(const ChunkPassContext* context, const chunkdef_info* clause) {
  for (const ClauseFont& f : context->ClauseFonts) {
    if (f.Clause == clause) return &f.Font;
  }
  return nullptr;
}

bool MatchKindHolds(const chunkdef_info* c, const ChunkElementRow& row, ChunkPassContext* context) {
  WORD t = c->ElementType;
  if ((c->Kind == kMatchId || c->Kind == kMatchName) && c->Text != nullptr) {
    return IdNameMatches(context->Cursor, c->Kind, c->Text);
  }
  bool hasText = c->Text != nullptr && c->Kind != kMatchNone;
  const RecordNode* runNode = nullptr;
  if (t == kElementText || t == kElementStylizedText || t == kElementNonBlankText ||
      (!hasText && row.Markers[0] != nullptr)) {
    runNode = OwnRun(context->Cursor);
  } else {
    for (const RecordNode* n = context->Cursor; n != nullptr; n = n->Next) {
      if (IsParagraphElement(t) && n->Signature == kParagraph) return false;
      if (n->Signature == kText && n->Length > cdoff::kTextStart) {
        runNode = n;
        break;
      }
    }
  }
  if (runNode == nullptr) return false;
  Run run = RunOf(runNode);
  if (run.node == nullptr) return false;
  if (!hasText) {
    std::size_t m = std::strlen(row.Markers[0]);
    return run.length >= m && EqualNoCase(run.text, row.Markers[0], m);
  }
  std::size_t n = std::strlen(c->Text);
  switch (c->Kind) {
    case kMatchQuoted:
      return run.length == n && EqualNoCase(run.text, c->Text, n);
    case kMatchStarts:
      return run.length >= n && EqualNoCase(run.text, c->Text, n);
    case kMatchEnds:
      return run.length >= n && EqualNoCase(run.text + run.length - n, c->Text, n);
    case kMatchSubstring:
      return ContainsNoCase(run.text, run.length, c->Text, n);
    case kMatchFont:
    case kMatchNotFont: {
      const ParsedFont* font = FontOf(context, c);
      int match = font == nullptr ? 1 : FontIdMatchesFilter(run.fontId, font->Spec, font->Given);
      return c->Kind == kMatchFont ? match != 0 : match == 0;
    }
    default:
      return false;
  }
}

bool HotspotTypeHolds(const ChunkElementRow& row, const RecordNode* examined) {
  if (row.HotspotTypes[0] == 0 && row.FlagTest == HotspotFlagTest::kNone) return true;
  if (!IsHotspotBeginSig(examined->Signature)) return row.HotspotTypes[0] == 0;
  WORD type = recfield::Word(examined, 4);
  DWORD flags = recfield::Dword(examined->Data, examined->Length, 8);
  if (row.HotspotTypes[0] != 0) {
    bool known = false;
    for (WORD t : row.HotspotTypes) known = known || (t != 0 && t == type);
    if (!known) return false;
  }
  switch (row.FlagTest) {
    case HotspotFlagTest::kNone:
      return true;
    case HotspotFlagTest::kAnyOf0x110:
      return (flags & 0x110) != 0;
    case HotspotFlagTest::kNot0x40000:
      return (flags & 0x40000) == 0;
    case HotspotFlagTest::kNeed0x40000:
      return (flags & 0x40000) != 0;
    case HotspotFlagTest::kNeed0x1000:
      return (flags & 0x1000) != 0;
  }
  return false;
}

bool InsideMode(const chunkdef_info* c) {
  if (c->Position == kPositionInside && c->InsideFlag) return true;
  return c->Position == kPositionContains && c->ElementType == kElementRow &&
         c->PassNext != nullptr && c->PassNext->ElementType == kElementColumn &&
         c->PassNext->InsideFlag;
}

WORD BeginTop(const ChunkPassContext* context) {
  return context->BeginDepth > 0 ? context->BeginStack[context->BeginDepth] : 0;
}

bool InOpeningGroup(const ChunkPassContext* context, const ChunkElementRow& row) {
  return context->BeginDepth > 0 && SignatureIn(row.Opens, BeginTop(context));
}

// The first record at which a counting walk met index w of its clause.
void NoteCountedIndex(IndexFirstRecords* counting, DWORD w, DWORD record) {
  std::vector<DWORD>& first = counting->FirstRecord;
  if (w >= first.size()) first.resize(static_cast<std::size_t>(w) + 1, 0);
  if (first[w] != 0) return;
  first[w] = record;
  if (counting->Starts != nullptr) counting->Starts->Noted.push_back(w);
}

// The index test of a clause in a walk: in the shared walk of a count, the
// counted clause selects nothing, and the walks that would select w part
// from it.
bool Selects(const chunkdef_info* c, DWORD w, ChunkPassContext* context) {
  IndexFirstRecords* counting = context->Counting;
  if (counting != nullptr && counting->Parting && c == counting->Clause) return PartWalksSelecting(counting, w);
  return IndexSelected(c, w);
}

} // namespace

bool IndexSelected(const chunkdef_info* c, DWORD w) {
  if (c->RangeCount == 0) return true;
  if (c->RangeCount == 1) {
    if (c->From[0] >= c->To[0]) return w == c->From[0];
    return w >= c->From[0] && w <= c->To[0];
  }
  DWORD count = c->RangeCount < kMaxChunkRanges ? c->RangeCount : kMaxChunkRanges;
  for (DWORD i = 0; i < count; ++i) {
    if (w == c->From[i]) return true;
    if (c->From[i] < c->To[i] && w >= c->From[i] && w <= c->To[i]) return true;
  }
  return false;
}

int MatchElementDescriptor(chunkdef_info* c, const BYTE* data, WORD s, WORD prev, int* complete,
                           ChunkPassContext* context) {
  *complete = 0;
  const ChunkElementRow* rowPtr = ChunkElementRowOf(c->ElementType);
  const RecordNode* cursor = context->Cursor;
  if (rowPtr == nullptr || cursor == nullptr) return 0;
  const ChunkElementRow& row = *rowPtr;
  WORD t = c->ElementType;
  DWORD length = cursor->Length;
  if (s == kHotspotBegin && prev == kV4HotspotBegin) return 0;

  if (IsParagraphElement(t)) {
    if (s == kPabReference && !ReferenceOpensParagraph(cursor, prev)) return 0;
    if (s == kPabDefinition &&
        (prev == kParagraph || cursor->Next == nullptr || cursor->Next->Signature == kStyleName)) {
      return 0;
    }
    if (context->SkipState == 1 && s != kHideRegion) return 0;
    if (t == kElementBulletList || t == kElementNumberList || t == kElementParagraphList) {
      if (s != kParagraph && s != kPabReference && s != kPabDefinition) return 0;
      const RecordNode* definition = GoverningDefinition(context);
      if (definition == nullptr) return 0;
      WORD flags = DefinitionFlags(definition);
      if ((flags & 0x1400) == 0) return 0;
      if (t == kElementBulletList && (flags & 0x0400) == 0) return 0;
      if (t == kElementNumberList && (flags & 0x1000) == 0) return 0;
    }
    if (t == kElementTextParagraph && !HasTextBetweenReferences(cursor)) return 0;
  }
  if (t == kElementPageBreak) {
    if (s != kParagraph) return 0;
    const RecordNode* definition = GoverningDefinition(context);
    if (definition == nullptr || (DefinitionFlags(definition) & 0x0001) == 0) return 0;
  }
  if (IsTextElement(t) && (prev == kBidiMarker || prev == kTextEffect)) {
    if (IsTextRecord(s) || (s == kBegin && IsTextRecord(recfield::Wrapped(data, length)))) return 0;
  }
  if (t == kElementNonBlankText && !NonBlankAhead(cursor)) return 0;
  if (t == kElementTable && IsTableBegin(s) && context->TableExtensionFlag) return 0;

  // The record examined further: for a BEGIN, the node it wraps.
  const RecordNode* examined = cursor;
  WORD wrapped = 0;
  if (s == kBegin) {
    wrapped = recfield::Wrapped(data, length);
    if (c->Position != kPositionInside && !SignatureIn(row.BeginWraps, wrapped)) return 0;
    examined = cursor->Next;
    for (const RecordNode* n = cursor->Next; n != nullptr; n = n->Next) {
      if (n->Signature == kBegin || n->Signature == kEnd) break;
      if (n->Signature == wrapped) {
        examined = n;
        break;
      }
    }
    if (examined == nullptr) return 0;
  }

  if (InsideMode(c)) {
    if (s == kBegin || s == kEnd) return SignatureIn(row.Boundary, recfield::Wrapped(data, length)) ? 0 : 1;
    WORD top = BeginTop(context);
    if (context->BeginDepth == 0 || SignatureIn(row.Opens, top)) {
      return SignatureIn(row.Boundary, s) ? 0 : 1;
    }
    return SignatureIn(row.Boundary, top) ? 0 : 1;
  }

  if (s != kBegin && InOpeningGroup(context, row)) return 0;
  WORD es = examined->Signature;
  bool opens = row.OpensOnEveryRecord || (IsParagraphElement(t) && cursor->Number == 1) ||
               SignatureIn(row.Opens, es);
  if (!opens) return 0;
  if ((t == kElementRow || t == kElementColumn) && IsTableCell(s) && c->PassPrev != nullptr &&
      static_cast<DWORD>(context->TableDepth) != c->PassPrev->Snapshot[2]) {
    return 0;
  }
  if (!HotspotTypeHolds(row, examined)) return 0;
  if ((c->Kind != kMatchNone || row.Markers[0] != nullptr) &&
      !MatchKindHolds(c, row, context)) {
    return 0;
  }

  DWORD w;
  if (t == kElementRow) {
    w = static_cast<DWORD>(recfield::Byte(examined->Data, examined->Length, 2)) + 1;
  } else if (t == kElementColumn) {
    w = static_cast<DWORD>(recfield::Byte(examined->Data, examined->Length, 3)) + 1;
  } else {
    w = c->Occurrences + 1;
  }
  c->Occurrences = w;
  if (context->Counting != nullptr && !context->Counting->ByWalks && c == context->Counting->Clause) {
    NoteCountedIndex(context->Counting, w, context->RecordNumber);
    return 0;
  }
  if (!Selects(c, w, context)) return 0;
  if (s == kBegin || (IsTextElement(t) && s == kTextEffect)) {
    *complete = 0;
  } else {
    *complete = row.Single ? 1 : 0;
  }
  if (t == kElementStylizedText && s == kText) c->RememberedFontId = RunOf(cursor).fontId;
  if (c->Position != kPositionInside) return 1;
  if (!SignatureIn(row.Boundary, s)) return 1;
  c->InsideFlag = 1;
  return 0;
}

int MatchTextDescriptor(chunkdef_info* c, const BYTE* data, WORD s, WORD prev, int* selected,
                        int* endBefore, int f, ChunkPassContext* context) {
  *selected = 0;
  *endBefore = 0;
  const ChunkElementRow* rowPtr = ChunkElementRowOf(c->ElementType);
  const RecordNode* cursor = context->Cursor;
  if (rowPtr == nullptr || cursor == nullptr) return 0;
  const ChunkElementRow& row = *rowPtr;
  WORD t = c->ElementType;
  DWORD length = cursor->Length;
  if (s == kHotspotBegin && prev == kV4HotspotBegin) return 0;

  bool decided = false;  // the end is decided; only the index test follows
  if (t == kElementText || t == kElementStylizedText || t == kElementNonBlankText) {
    if (s == kText && prev == kTextEffect) return 0;
    if (s == kTextEffect && prev == kText) {
      *endBefore = 1;
      return 1;
    }
  }
  bool markers = row.Markers[2] != nullptr;
  if (markers) {
    const RecordNode* runNode = nullptr;
    if (s == kText) {
      runNode = cursor;
    } else if (IsBeginOf(cursor, kText)) {
      runNode = cursor->Next != nullptr && cursor->Next->Signature == kText ? cursor->Next : nullptr;
    } else if (s == kTextEffect) {
      runNode = RunAfterTextEffect(cursor);
    }
    if (runNode == nullptr) return 0;
    Run run = RunOf(runNode);
    bool ends = false;
    for (int i = 2; i < 4 && !ends; ++i) {
      const char* m = row.Markers[i];
      if (m == nullptr) continue;
      std::size_t n = std::strlen(m);
      ends = run.length >= n && EqualNoCase(run.text + run.length - n, m, n);
    }
    if (!ends) return 0;
    if (s == kBegin) {
      context->EndMarkerSeen = 1;
      return 0;  // the BEGIN itself does not end the occurrence
    }
  } else if (s == kEnd) {
    WORD w = recfield::Wrapped(data, length);
    if (t == kElementGraphic) {
      if (w == kMapElement || w == kAreaElement) return 0;
      if (w == kGraphic) {
        if (IsBeginOf(cursor->Next, kMapElement)) return 0;
      } else {
        *endBefore = 1;
      }
    } else if (t == kElementOleObject) {
      if (w != kOleBegin) return 0;
    } else {
      if (!SignatureIn(row.Closes, w, 5)) return 0;
      if (t == kElementStylizedText || t == kElementRawText) *endBefore = row.EndBefore;
    }
    decided = true;
  }

  if (!decided) {
    if (s != kEnd && InOpeningGroup(context, row)) {
      if (c->Position != kPositionInside || !SignatureIn(row.Closes, s, 5)) return 0;
      decided = true;
    }
  }
  if (!decided && (t == kElementStylizedText || t == kElementRawText)) {
    if (s != kText) {
      *endBefore = 1;
      decided = true;
    } else if (t == kElementStylizedText) {
      if (RunOf(cursor).fontId == c->RememberedFontId) return 0;
      *endBefore = 1;
      decided = true;
    }
  }
  if (!decided) {
    switch (t) {
      case kElementRow:
      case kElementColumn: {
        DWORD depth = c->PassPrev != nullptr ? c->PassPrev->Snapshot[2] : 0;
        bool cellHere = IsTableCell(s) && static_cast<DWORD>(context->TableDepth) == depth;
        if (t == kElementRow) cellHere = cellHere && recfield::Byte(data, length, 3) == 0;
        return cellHere || IsTableEnd(s) ? 1 : 0;
      }
      case kElementRecord:
        break;
      case kElementGraphic: {
        bool body = IsGraphicBody(s) || IsBeginOf(cursor, kMapElement) ||
                    IsBeginOf(cursor, kAreaElement);
        if (body && !(s == kGraphic && !f)) return 0;
        *endBefore = 1;
        break;
      }
      case kElementParagraph:
      case kElementParagraphList:
      case kElementTextParagraph: {
        if (f) return 0;
        // The start test's rule: a reference it would not count as a new
        // paragraph does not end this one either.
        bool start = s == kParagraph || (s == kPabReference && ReferenceOpensParagraph(cursor, prev));
        if (start || IsTableBegin(s) || IsTableCell(s) || IsTableEnd(s) || s == kPreTableBegin) {
          *endBefore = 1;
          return 1;
        }
        if (s == kHideRegion && (recfield::Word(data, length, 6) & 0x0002) != 0) return 1;
        return 0;
      }
      default:
        if (!SignatureIn(row.Closes, s, 5)) return 0;
        *endBefore = row.EndBefore;
        break;
    }
  }
  if (t == kElementRow || t == kElementColumn) return 1;
  *selected = 1;
  return Selects(c, c->Occurrences, context) ? 1 : 0;
}
