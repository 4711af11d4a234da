// The removal operations of the record step and Remove's paragraph repair.
//
// Host-form fields read here (offsets in bytes, header included):
//   CDBEGIN/CDEND          4  WORD  signature of the wrapped construct
//   hotspot begins         4  WORD  type; 8 DWORD flags (0x1000: hotlink kept as a web link)
//   CDRESOURCE and kin     8  WORD  resource type (1 URL, 2 note link, 5 action)
//   CDFIELD               24  WORD  default-value formula length; 26 WORD
//                              input-translation formula length; 32 WORD
//                              name length; the formulas, then the name, from 40
#include "chunk/removal_operations.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_definition.h"
#include "chunk/chunk_elements.h"
#include "chunk/pass_context.h"
#include "records/record_fields.h"
#include "chunk/rewriting_pass.h"
#include "compose/record_writer.h"
#include "htmlimport/text_search.h"
#include "session/messages.h"
#include "session/session_globals.h"

#include "nnotes/nls.h"
#include "nnotes/status.h"
#include "records/signatures.h"

#include <algorithm>
#include <cstring>

using namespace cdsig;

namespace {

// Decides, one record at a time, whether a pass keeps or drops what it reads.
// ApplyRemovalOperation hands the cursor's node to the operation that x->Op selects, and the
// outcome ends either in the record writer or in the item's Modified flag. A decision made at an
// opening record reaches the rest of its construct through marks on the nodes ahead, so records
// must be visited in list order, openers first. x->Rewrite gates writing and the Modified flag but
// not the marking. RepairAfterRemove uses no marks: it writes paragraph records held in the
// context, chosen by the record that follows the gap.
constexpr WORD kHotlinkType = 11;
constexpr WORD kResourceLinkType = 32;
constexpr DWORD kKeepWebLinkFlag = 0x1000;
constexpr DWORD kFieldFixedSize = 40;
constexpr DWORD kFieldDefaultLength = 24;
constexpr DWORD kFieldTranslationLength = 26;
constexpr DWORD kFieldNameLength = 32;

enum class Outcome { kKeep, kDrop };

bool IsLinkRecord(WORD s) { return s == kLink2 || s == kLinkExport2; }
bool IsFieldRecord(WORD s) {
  return s == kField || s == kExtField || s == kEmbeddedControl || s == kExt2Field;
}

WORD Wrapped(const RecordNode* n) { return recfield::Wrapped(n); }
bool Marked(const RecordNode* n) { return (n->Flags & kNodeMarked) != 0; }
void Mark(RecordNode* n) { n->Flags |= kNodeMarked; }
WORD HotspotType(const RecordNode* n) { return recfield::Word(n, 4); }
// Only meaningful on a hotspot begin, since offset 4 holds something else in other records;
// callers test the signature first.
bool IsSectionHotspot(const RecordNode* n) {
  WORD type = HotspotType(n);
  return type == 12 || type == 13;
}

// Marks the records after from through the next CDEND; the last one marked.
RecordNode* MarkThroughNextEnd(RecordNode* from) {
  // Starts after from, so the caller must drop or mark from itself. If the list has no further
  // CDEND, everything to its end is marked and null comes back, which callers that go on walking
  // must test.
  RecordNode* n = from->Next;
  for (; n; n = n->Next) {
    Mark(n);
    if (n->Signature == cdsig::kEnd) break;
  }
  return n;
}

RecordNode* FirstAtOrAfter(RecordNode* from, bool (*pred)(WORD)) {
  for (RecordNode* n = from; n; n = n->Next)
    if (pred(n->Signature)) return n;
  return nullptr;
}

// -- Remove ----------------------------------------------------------------------

const chunkdef_info* LastClause(const ChunkPassContext* x) {
  // The innermost clause is the last in the PassNext chain; an empty chain gives null.
  const chunkdef_info* c = x->Clauses;
  while (c && c->PassNext) c = c->PassNext;
  return c;
}

Outcome RemoveRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (s == cdsig::kPabDefinition) {
    // Once the store is full, a further definition is only reported. The removal itself goes on,
    // so the definition is still dropped unless a later test keeps it.
    if (x->Session->Globals->DisplacedPabDefCount >= kMaxDisplacedPabDefs)
      ReportMessage("LARIM: Unable to save additional deleted PAB definitions.");
    else
      SaveDisplacedPabDefinition(x->Session, data, length);
  }
  const chunkdef_info* last = LastClause(x);
  // With the position inside an element, the records that bound the element stay and only what
  // lies between them goes.
  if (last && last->Position == kPositionInside) {
    const ChunkElementRow* row = ChunkElementRowOf(last->ElementType);
    if (row && SignatureIn(row->Boundary, s, 7)) return Outcome::kKeep;
  }
  // A cell of a table's first row whose definition goes: its column keeps
  // the definition, for the rows and cells added to the table later.
  WriterTableLevel& level = x->Writer.Book.Levels[x->Writer.Book.TableDepth];
  if (s == cdsig::kPabDefinition && level.InTable && level.AwaitingCellPabDef && level.Row == 0 &&
      level.Column < kWriterTableColumns) {
    BYTE* slot = level.ColumnPabDefs[level.Column];
    // The slot is cleared first so that a definition shorter than the slot leaves no tail of an
    // earlier one; a longer one is cut at kWriterPabDefSize.
    std::memset(slot, 0, kWriterPabDefSize);
    std::memcpy(slot, data, std::min<DWORD>(length, kWriterPabDefSize));
  }
  return Outcome::kDrop;
}

// -- RemoveHotspots -----------------------------------------------------------------

bool WrapsHotspotOrLink(WORD w) { return IsHotspotBeginSig(w) || IsLinkRecord(w); }

// Hotspot text is not marked, so removing a hotspot leaves its content in place. Only link and bar
// groups are taken as a whole, by marking through their CDEND.
Outcome RemoveHotspotRecord(RecordNode* node, WORD s) {
  if (Marked(node) || IsHotspotSig(s)) return Outcome::kDrop;
  if (IsResourceLink(s)) {
    WORD type = recfield::Word(node, 8);
    if (type == 1 || type == 2 || type == 5) return Outcome::kDrop;
  }
  if (s == cdsig::kBegin) {
    WORD w = Wrapped(node);
    // The wrapper's BEGIN goes alone: the hotspot records after it are dropped by their own
    // signatures when the pass reaches them, and its END by the test below.
    if (IsHotspotBeginSig(w)) return Outcome::kDrop;
    if (IsLinkRecord(w) || w == cdsig::kBar) {
      MarkThroughNextEnd(node);
      return Outcome::kDrop;
    }
  }
  if (s == cdsig::kEnd) {
    WORD w = Wrapped(node);
    if (IsHotspotSig(w) || IsLinkRecord(w)) return Outcome::kDrop;
  }
  if (s == cdsig::kIdName || s == cdsig::kHtmlAttributes || s == kTarget) {
    // These records do not say what they belong to, so the nearest BEGIN before them decides. If
    // that wraps a hotspot or link they go with it; with any other BEGIN, or none, they stay.
    for (RecordNode* n = node->Prev; n; n = n->Prev)
      if (n->Signature == cdsig::kBegin)
        return WrapsHotspotOrLink(Wrapped(n)) ? Outcome::kDrop : Outcome::kKeep;
    return Outcome::kKeep;
  }
  if (IsLinkRecord(s) || s == kButton || s == cdsig::kBar) return Outcome::kDrop;
  return Outcome::kKeep;
}

// -- RemoveLinks ------------------------------------------------------------------

// Scans from the hotspot's opening record to its end: a hotspot that only
// links (to a URL or a note) is a link; one that does anything else is not.
// With keepWeb, URL links are not links.
bool IsLinkHotspot(RecordNode* from, bool keepWeb) {
  // The first hotspot end settles the answer as a link. Reaching the end of the list without one
  // gives false, so an unclosed hotspot is left alone.
  for (RecordNode* n = from; n; n = n->Next) {
    WORD s = n->Signature;
    if (IsResourceLink(s)) {
      WORD type = recfield::Word(n, 8);
      // This test must precede the next one, which would accept type 1 as a link whatever keepWeb
      // says.
      if (type == 1 && keepWeb) return false;
      if (type == 1 || type == 2) continue;
      return false;
    }
    if (IsHotspotBeginSig(s)) {
      WORD type = HotspotType(n);
      DWORD flags = recfield::Dword(n->Data, n->Length, 8);
      if (type == kHotlinkType && keepWeb && (flags & kKeepWebLinkFlag)) return false;
      if (type == kResourceLinkType || type == kHotlinkType) continue;
      return false;
    }
    if (IsHotspotEndSig(s)) return true;
  }
  return false;
}

bool IsLinkPart(WORD s) {
  return IsResourceLink(s) || IsHotspotBeginSig(s) || s == cdsig::kIdName ||
         s == cdsig::kHtmlAttributes || IsLinkRecord(s) || s == kTarget;
}

// Marks what closes and describes the link after start; the text stays.
void MarkLink(RecordNode* start, bool wrapped) {
  // Begins after start, which the caller has already marked or is about to drop. Without a wrapper
  // the hotspot end finishes the work; with one, the walk goes on to the CDEND that wraps the
  // hotspot, so that no half of the pair is left behind.
  for (RecordNode* n = start->Next; n; n = n->Next) {
    WORD s = n->Signature;
    if (IsHotspotEndSig(s)) {
      Mark(n);
      if (!wrapped) return;
      continue;
    }
    if (s == cdsig::kBegin) {
      if (IsLinkRecord(Wrapped(n))) {
        Mark(n);
        // n moves to the group's CDEND, and the loop then steps past it. Null means the list ran
        // out.
        n = MarkThroughNextEnd(n);
      } else {
        while (n->Next && n->Signature != cdsig::kEnd) n = n->Next;
      }
      if (!n) return;
      continue;
    }
    if (s == cdsig::kEnd) {
      if (IsHotspotSig(Wrapped(n))) {
        Mark(n);
        return;
      }
      continue;
    }
    if (IsLinkPart(s)) Mark(n);
  }
}

Outcome RemoveLinkRecord(RecordNode* node, WORD s, ChunkPassContext* x) {
  if (Marked(node)) return Outcome::kDrop;
  // A hotspot opens either with its own begin record or with the BEGIN that wraps it. Whichever
  // comes first makes the decision for the whole construct.
  bool opens = IsHotspotBeginSig(s) || IsBeginOf(node, IsHotspotBeginSig);
  if (!opens) {
    if (IsLinkRecord(s)) return Outcome::kDrop;
    if (IsBeginOf(node, IsLinkRecord)) {
      MarkThroughNextEnd(node);
      return Outcome::kDrop;
    }
    return Outcome::kKeep;
  }
  // For this operation a nonzero SubCode means that web links are kept; RemoveFields reads the
  // same member as a name length.
  bool link = IsLinkHotspot(node, x->SubCode != 0);
  // Set only at opening records; other records leave the last verdict standing.
  x->OnceFlag = link ? 1 : 0;
  if (!link) return Outcome::kKeep;
  RecordNode* begin = node;
  if (s == cdsig::kBegin) {
    // Marks what lies between the wrapper and the hotspot begin, and the begin too, so MarkLink
    // can start from the begin in both forms.
    for (begin = node->Next; begin; begin = begin->Next) {
      Mark(begin);
      if (IsHotspotBeginSig(begin->Signature)) break;
    }
  }
  if (begin) MarkLink(begin, s == cdsig::kBegin);
  return Outcome::kDrop;
}

// -- RemoveSections -----------------------------------------------------------------

// The last record of a hotspot that is not a section (its end, or the
// CDEND that wraps the end), counting nested hotspots; null at the list's end.
RecordNode* SkipHotspot(RecordNode* begin) {
  // The given begin counts as 1. With one nested hotspot the depth goes 1, 2, 1, 0, and the second
  // end is the one returned.
  int depth = 1;
  for (RecordNode* n = begin->Next; n; n = n->Next) {
    if (IsHotspotBeginSig(n->Signature)) ++depth;
    if (!IsHotspotEndSig(n->Signature) || --depth > 0) continue;
    RecordNode* after = n->Next;
    if (after && after->Signature == cdsig::kEnd && IsHotspotSig(Wrapped(after))) return after;
    return n;
  }
  return nullptr;
}

// Marks the section that opens at section (a section hotspot begin), from
// the record after node, through its end: nested sections, section bars and
// their wrappers go; the content and other hotspots stay.
void MarkSection(RecordNode* node, RecordNode* section) {
  // node differs from section when it is the wrapping BEGIN; the records up to and including the
  // section's begin are then marked here. When they are the same, the caller's drop covers it.
  bool wrapped = node != section;
  for (RecordNode* n = node->Next; wrapped && n; n = n->Next) {
    Mark(n);
    if (n == section) break;
  }
  // Counts section hotspots only, since others are skipped whole. A section inside a section takes
  // it to 2, so the inner end brings it back to 1 and the walk continues to the outer end.
  int depth = 1;
  for (RecordNode* n = section->Next; n; n = n->Next) {
    WORD s = n->Signature;
    if (IsHotspotBeginSig(s)) {
      if (IsSectionHotspot(n)) {
        Mark(n);
        ++depth;
        continue;
      }
      // Leaves n on the hotspot's last record with nothing marked, so bars inside that hotspot are
      // kept too. An unclosed hotspot stops the marking.
      n = SkipHotspot(n);
      if (!n) return;
      continue;
    }
    if (IsHotspotEndSig(s)) {
      Mark(n);
      if (--depth > 0) continue;
      RecordNode* after = n->Next;
      if (wrapped && after && after->Signature == cdsig::kEnd && IsHotspotSig(Wrapped(after)))
        Mark(after);
      return;
    }
    if (s == cdsig::kBegin) {
      WORD w = Wrapped(n);
      if (w == cdsig::kBar) {
        Mark(n);
        n = MarkThroughNextEnd(n);
        if (!n) return;
        continue;
      }
      if (IsHotspotBeginSig(w)) {
        // The BEGIN tells that a hotspot follows but not its type, so the begin record ahead is
        // read before the wrapper is marked.
        RecordNode* inner = FirstAtOrAfter(n->Next, IsHotspotBeginSig);
        if (inner && IsSectionHotspot(inner)) Mark(n);
      }
      continue;
    }
    // Only wrappers of nested sections arrive here: SkipHotspot has already stepped over the END
    // of other hotspots.
    if (s == cdsig::kEnd && IsHotspotSig(Wrapped(n))) {
      Mark(n);
      continue;
    }
    if (s == cdsig::kBar) Mark(n);
  }
}

Outcome RemoveSectionRecord(RecordNode* node, WORD s) {
  if (Marked(node) || s == cdsig::kBar) return Outcome::kDrop;
  if (s == cdsig::kBegin && Wrapped(node) == cdsig::kBar) {
    MarkThroughNextEnd(node);
    return Outcome::kDrop;
  }
  // The END of a bar group whose BEGIN lay outside the range: it goes
  // alone, so that nothing after it is taken.
  if (s == cdsig::kEnd && Wrapped(node) == cdsig::kBar) return Outcome::kDrop;
  if (!IsHotspotBeginSig(s) && !IsBeginOf(node, IsHotspotBeginSig)) return Outcome::kKeep;
  // Yields node itself when it is the hotspot begin, otherwise the begin that its wrapper
  // introduces.
  RecordNode* section = FirstAtOrAfter(node, IsHotspotBeginSig);
  if (!section || !IsSectionHotspot(section)) return Outcome::kKeep;
  MarkSection(node, section);
  return Outcome::kDrop;
}

// -- RemoveFields -------------------------------------------------------------------

bool FieldNameMatches(const RecordNode* field, const char* name, DWORD nameLength,
                      ChunkPassContext* x) {
  // The name follows both formulas, so its offset varies: formulas of 6 and 4 bytes put it at 40 +
  // 6 + 4 = 50.
  DWORD nameAt = kFieldFixedSize + recfield::Word(field, kFieldDefaultLength) +
                 recfield::Word(field, kFieldTranslationLength);
  DWORD length = recfield::Word(field, kFieldNameLength);
  // The order matters because the subtraction is unsigned: nameAt must be within the record before
  // it is taken from Length. At offset 50 in a record of 55 bytes, a name of 5 passes and one of 6
  // fails. A field without a name never matches.
  if (nameAt > field->Length || length > field->Length - nameAt || length == 0) return false;
  TextSearchSwitches switches{false, false, true, false, false};
  WORD matched = 0;
  long at = FindTextInRun(field->Data + nameAt, static_cast<WORD>(length),
                          reinterpret_cast<const BYTE*>(name), static_cast<WORD>(nameLength),
                          switches, &matched, x->Session->Globals->CharsetInfo);
  // The match must cover the field's whole name; finding the text in part of it is not enough.
  return at >= 0 && matched == length;
}

Outcome RemoveFieldRecord(RecordNode* node, WORD s, ChunkPassContext* x) {
  if (Marked(node)) return Outcome::kDrop;
  if (!IsFieldRecord(s) && !IsBeginOf(node, IsFieldRecord)) return Outcome::kKeep;
  RecordNode* field = FirstAtOrAfter(node, [](WORD w) { return w == kField; });
  if (!field) return Outcome::kKeep;
  const char* name = x->Text1;
  // Without a name every field matches. With one, SubCode gives its length, and 0 means the text
  // is measured up to its terminator. Lengths above 0xFFFF match nothing, since the search takes a
  // WORD.
  if (name) {
    DWORD nameLength = x->SubCode != 0 ? x->SubCode : static_cast<DWORD>(std::strlen(name));
    if (nameLength > 0xFFFF || !FieldNameMatches(field, name, nameLength, x)) return Outcome::kKeep;
  }
  if (s == cdsig::kBegin) {
    for (RecordNode* n = node->Next; n; n = n->Next) {
      if (n->Signature == cdsig::kEnd) {
        WORD w = Wrapped(n);
        if (w == kField || w == kExtField) {
          Mark(n);
          break;
        }
        if (w == kEmbeddedControl || w == kExt2Field) break;
      }
      Mark(n);
    }
    return Outcome::kDrop;
  }
  // Without a wrapper, marks the records after node through the field itself. When node is the
  // field, the loop does not run.
  for (RecordNode* n = node; n != field; n = n->Next) Mark(n->Next);
  return Outcome::kDrop;
}

STATUS KeepRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (!x->Rewrite) return NOERROR;
  return WriteCDRecord(data, s, length, &x->Writer);
}

STATUS DropRecord(ChunkPassContext* x) {
  if (x->Rewrite && x->Item) x->Item->Modified = 1;
  return NOERROR;
}

// Whether the hotspot whose end is at node is a section's: a bar met
// walking back before the hotspot's begin.
bool EndsSection(const RecordNode* node) {
  // Starts before node, so the end record itself is not examined. Whichever comes first going back
  // decides, and a null node or the start of the list gives false.
  for (const RecordNode* n = node ? node->Prev : nullptr; n; n = n->Prev) {
    if (n->Signature == cdsig::kBar) return true;
    WORD s = n->Signature;
    if (s == cdsig::kHotspotBegin || s == cdsig::kV4HotspotBegin || s == cdsig::kV5HotspotBegin)
      return false;
  }
  return false;
}

STATUS WritePassRecord(const void* record, ChunkPassContext* x) {
  // These paragraph records carry their signature in the first byte and their length in the
  // second, so no separate length is passed.
  const BYTE* r = static_cast<const BYTE*>(record);
  return WriteCDRecord(r, r[0], r[1], &x->Writer);
}

}  // namespace

bool IsRemovalOperation(WORD op) {
  return op == kOpRemove || op == kOpRemoveHotspots || op == kOpRemoveLinks ||
         op == kOpRemoveSections || op == kOpRemoveFields;
}

STATUS ApplyRemovalOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // Records numbered up to the mark are dropped without consulting the operation. With a mark of
  // 10, record 10 goes; record 11 clears the mark and is judged normally.
  if (x->ConsumeMark != 0 && x->RecordNumber <= x->ConsumeMark) return DropRecord(x);
  x->ConsumeMark = 0;
  RecordNode* node = x->Cursor;
  // The operations judge by the node and its neighbours, so a record without one is kept.
  if (!node) return KeepRecord(data, s, length, x);
  Outcome outcome = Outcome::kKeep;
  switch (x->Op) {
    case kOpRemove:
      outcome = RemoveRecord(data, s, length, x);
      break;
    case kOpRemoveHotspots:
      outcome = RemoveHotspotRecord(node, s);
      break;
    case kOpRemoveLinks:
      outcome = RemoveLinkRecord(node, s, x);
      break;
    case kOpRemoveSections:
      outcome = RemoveSectionRecord(node, s);
      break;
    case kOpRemoveFields:
      outcome = RemoveFieldRecord(node, s, x);
      break;
    default:
      break;
  }
  return outcome == Outcome::kKeep ? KeepRecord(data, s, length, x) : DropRecord(x);
}

STATUS RepairAfterRemove(const BYTE*, WORD s, DWORD, ChunkPassContext* x) {
  if (!x->Rewrite) return NOERROR;
  // Before an opening hotspot or table the reference comes first and the paragraph second; the
  // cases below write them in the opposite order.
  if (s == cdsig::kHotspotBegin || s == cdsig::kTableBegin) {
    STATUS status = WritePassRecord(&x->ParagraphReference, x);
    if (status != NOERROR) return status;
    return WritePassRecord(&x->ParagraphRecord, x);
  }
  bool sectionEnd = false;
  STATUS status = NOERROR;
  if (s == cdsig::kTableEnd || s == cdsig::kNestedTableBegin || s == cdsig::kNestedTableEnd) {
    status = WritePassRecord(&x->ParagraphRecord, x);
  } else if (s == cdsig::kHotspotEnd) {
    sectionEnd = EndsSection(x->Cursor);
    if (!sectionEnd) status = WritePassRecord(&x->ParagraphRecord, x);
  }
  if (status != NOERROR) return status;
  // Nothing is written before a cell, a graphic or a section's end. An ordinary hotspot end or a
  // table end gets the paragraph and then the reference, and other records get the reference
  // alone.
  if (s == cdsig::kTableCell || s == cdsig::kNestedTableCell || s == cdsig::kGraphic || sectionEnd)
    return NOERROR;
  return WritePassRecord(&x->ParagraphReference, x);
}
