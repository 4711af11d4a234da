/*
 * Walks an item's record list to find which text run, or which table, button or layer, first
 * matches a text, and answers questions about the record a pass stands on. Both searches count
 * records and elements from 1 at the start of the list and keep counting outside the requested
 * range, so the number returned holds for the whole item and 0 means no hit. They share InRange
 * for the limits and MatchTextByMode for the comparison. The queries return only a status; their
 * answers go into the session's pass state or a scratch buffer, and for merged cells
 * FindTableCellSpan first leaves its result in the pass context.
 */
#include "chunk/record_searches.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "chunk/chunk_elements.h"
#include "chunk/chunk_pass.h"
#include "chunk/pass_context.h"
#include "chunk/text_replacement.h"
#include "htmlimport/font_color_change.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/session_globals.h"

#include "nnotes/status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace cdsig;

constexpr WORD kElementButton = 3;
constexpr WORD kElementLayer = 29;
constexpr DWORD kEffectFont = 4;
constexpr DWORD kButtonLabel = cdoff::kButtonLabel;

NLS_PINFO CharsetOf(const NurvoRTChunk* chunk) {
  return chunk->Session != nullptr && chunk->Session->Globals != nullptr ? chunk->Session->Globals->CharsetInfo
                                                                         : nullptr;
}

// BEGIN and END are both read at this one offset, which lets callers pair an END with the BEGIN of
// the same wrapped signature.
WORD Wrapped(const RecordNode* n) { return recfield::Word(n, cdoff::kBeginWrapped); }

// Record numbers count from 1 and both limits are inclusive. With first 5 and last 9, a nonzero
// within accepts 5 to 9, while zero ignores first and accepts 10 onwards, which continues a search
// behind the range.
bool InRange(int within, DWORD first, DWORD last, DWORD number) {
  return within == 0 ? number > last : number >= first && number <= last;
}

// The colour value of the CDCOLOR inside the text group that begins at
// node, before its END; false when it holds none.
bool GroupColour(ItemRecords* list, RecordNode* node, ColorValue* colour) {
  for (RecordNode* n = NextRecord(list, node); n != nullptr; n = NextRecord(list, n)) {
    // The first END of whatever kind stops the scan, so a colour that follows a nested group's END
    // is not seen.
    if (n->Signature == kEnd) return false;
    if (n->Signature == kColor && n->Length >= 2 + sizeof(ColorValue)) {
      std::memcpy(colour, n->Data + 2, sizeof(ColorValue));
      return true;
    }
  }
  return false;
}

// The identifier of the first CDIDNAME before the END that closes the
// BEGIN group at node (wrapping signature); null and 0 without one.
const BYTE* GroupIdName(ItemRecords* list, RecordNode* node, WORD signature, WORD* length) {
  *length = 0;
  // Depth starts at 1 for the group at node. Nested groups of the same signature raise it, so
  // their END does not stop the search early; BEGIN and END records wrapping something else are
  // passed over.
  int depth = 1;
  for (RecordNode* n = NextRecord(list, node); n != nullptr; n = NextRecord(list, n)) {
    if (n->Signature == kBegin && Wrapped(n) == signature) ++depth;
    if (n->Signature == kEnd && Wrapped(n) == signature && --depth == 0) return nullptr;
    if (n->Signature != kIdName) continue;
    const WORD n0 = recfield::Word(n, cdoff::kIdNameLengths);
    // The stored length is checked against the record before the pointer is handed out. A
    // malformed first name ends the search; no later name is tried.
    if (n->Length < cdoff::kIdNameTexts || cdoff::kIdNameTexts + n0 > n->Length) return nullptr;
    *length = n0;
    // The pointer leads into the record's own data and is bounded by *length, so it must not
    // outlive the record.
    return n->Data + cdoff::kIdNameTexts;
  }
  return nullptr;
}

// Whether a record starts an element of the kind, and for a BEGIN group
// the signature it wraps.
WORD ElementSignature(WORD elementType) {
  switch (elementType) {
    case kElementTable:
      return kPreTableBegin;
    case kElementButton:
      return kButton;
    case kElementLayer:
      return kLayer;
    default:
      // Zero marks a kind that cannot be searched, and FindNamedElement gives up on it at once.
      return 0;
  }
}

}  // namespace

// Returns 1 for a match and 0 otherwise. matchLength may be null, and it is left unwritten in
// kMatchModeAny, which returns before any comparison.
int MatchTextByMode(const BYTE* text, WORD length, const BYTE* pattern, WORD patternLength, int mode,
                    const TextSearchSwitches& switches, WORD* matchLength, NLS_PINFO info) {
  if (mode == kMatchModeAny) return 1;
  long offset = 0;
  WORD matched = 0;
  // An empty pattern skips the search and leaves offset and matched at 0. Starts and Contains then
  // accept every text, and Exact accepts only an empty one.
  if (patternLength > 0) {
    matched = patternLength;
    offset = FindTextInRun(text, length, pattern, patternLength, switches, &matched, info);
  }
  if (matchLength != nullptr) *matchLength = matched;
  switch (mode) {
    case kMatchModeExact:
      // The length matched in the run is what counts here, as FindTextInRun may change it from
      // patternLength. In a run of 5 bytes, a hit at 0 covering 5 is exact, while one covering 3
      // only satisfies Starts.
      return offset == 0 && matched >= length ? 1 : 0;
    case kMatchModeStarts:
      return offset == 0 ? 1 : 0;
    case kMatchModeEnds:
      return offset >= 0 && offset + matched == length ? 1 : 0;
    case kMatchModeContains:
      return offset >= 0 ? 1 : 0;
    default:
      // kMatchModeNotFont has no case of its own and ends up here, so the font filter in
      // FindTextInRecords alone decides that mode.
      return 1;
  }
}

// Returns the number of the first matching run. A BEGIN group around text counts as one run
// however many text records it holds, and a text record outside such a group is a run by itself.
// The range is tested against the text record's number, not the BEGIN's. A length of 0 reads text
// up to its terminator, capped at 65535 bytes.
DWORD FindTextInRecords(NurvoRTChunk* chunk, int within, DWORD first, DWORD last, const char* text, WORD length,
                        int mode, const ParsedFont* filter) {
  if (chunk == nullptr || first == 0 || last == 0) return 0;
  ItemRecords* list = ItemRecordsOf(chunk->Item);
  if (list == nullptr) return 0;
  const WORD patternLength = text != nullptr ? static_cast<WORD>(strnlen(text, length != 0 ? length : 0xFFFF)) : 0;
  const TextSearchSwitches switches = ChunkSearchSwitches(chunk, text, patternLength);
  const BYTE* pattern = reinterpret_cast<const BYTE*>(text);
  DWORD run = 0;
  DWORD number = 0;
  bool inGroup = false;
  ColorValue colour{};
  bool hasColour = false;
  bool effectSet = false;
  FONTID effectFont = 0;
  for (RecordNode* n = NextRecord(list, nullptr); n != nullptr; n = NextRecord(list, n)) {
    ++number;
    const WORD s = n->Signature;
    // A text effect's font stays in force across text and BEGIN records. Any other signature, END
    // included, cancels it so that it cannot leak into later runs.
    if (s != kText && s != kBidiText && s != kBegin && s != kTextEffect) effectSet = false;
    if (s == kBegin && Wrapped(n) == kText) {
      ++run;
      inGroup = true;
      // The colour is fetched ahead, when the group opens, because the filter needs it as soon as
      // the first text record is reached.
      hasColour = GroupColour(list, n, &colour);
      continue;
    }
    if (s == kEnd && Wrapped(n) == kText) {
      inGroup = false;
      hasColour = false;
      continue;
    }
    if (s == kTextEffect && n->Length >= kEffectFont + 4) {
      std::memcpy(&effectFont, n->Data + kEffectFont, 4);
      effectSet = true;
      continue;
    }
    if (!IsTextRecord(s) || n->Length < cdoff::kTextStart) continue;
    if (!inGroup) ++run;
    if (!InRange(within, first, last, number)) continue;
    FONTID font;
    std::memcpy(&font, n->Data + cdoff::kTextFont, 4);
    if (effectSet) font = effectFont;
    if (filter != nullptr) {
      const bool passes = FontMatchesFilter(font, hasColour ? &colour : nullptr, filter->Spec, filter->Given) != 0;
      // Skips the run when the filter's answer is the unwanted one: a failed filter in the
      // ordinary modes, a passed one in kMatchModeNotFont.
      if (passes == (mode == kMatchModeNotFont)) continue;
    }
    if (mode == kMatchModeAny) return run;
    const BYTE* bytes = n->Data + cdoff::kTextStart;
    const WORD textLength = static_cast<WORD>(std::min<DWORD>(n->Length - cdoff::kTextStart, 0xFFFF));
    if (MatchTextByMode(bytes, textLength, pattern, patternLength, mode, switches, nullptr, CharsetOf(chunk)) != 0) {
      return run;
    }
  }
  return 0;
}

// Returns the number of the first element whose name, or label for a button, matches. Elements
// without a text are counted but can never be returned, not even in kMatchModeAny. The range is
// tested against the record that starts the element.
DWORD FindNamedElement(NurvoRTChunk* chunk, int within, DWORD first, DWORD last, const char* name, WORD length,
                       int mode, WORD elementType) {
  const WORD signature = ElementSignature(elementType);
  if (chunk == nullptr || first == 0 || last == 0 || signature == 0) return 0;
  ItemRecords* list = ItemRecordsOf(chunk->Item);
  if (list == nullptr) return 0;
  const WORD patternLength = name != nullptr ? static_cast<WORD>(strnlen(name, length != 0 ? length : 0xFFFF)) : 0;
  const TextSearchSwitches switches = ChunkSearchSwitches(chunk, name, patternLength);
  DWORD element = 0;
  DWORD number = 0;
  int groups = 0;           // open BEGIN groups of the kind
  bool tableOpened = false; // a pre-table record opened the coming table
  for (RecordNode* n = NextRecord(list, nullptr); n != nullptr; n = NextRecord(list, n)) {
    ++number;
    const WORD s = n->Signature;
    const BYTE* text = nullptr;
    WORD textLength = 0;
    bool starts = false;
    if (s == kBegin && Wrapped(n) == signature) {
      // A button group nested in another button group is not counted again, whereas each nested
      // table or layer group is an element of its own.
      starts = groups == 0 || elementType != kElementButton;
      ++groups;
      if (elementType == kElementButton) {
        // The label of the button the group holds.
        for (RecordNode* b = NextRecord(list, n); b != nullptr && b->Signature != kEnd; b = NextRecord(list, b)) {
          if (b->Signature != kButton) continue;
          if (b->Length > kButtonLabel) {
            text = b->Data + kButtonLabel;
            // The label is read up to its terminator or the record's end, whichever comes first,
            // so an unterminated label stays within the record.
            textLength = static_cast<WORD>(strnlen(reinterpret_cast<const char*>(text), b->Length - kButtonLabel));
          }
          break;
        }
      } else {
        text = GroupIdName(list, n, signature, &textLength);
      }
      if (elementType == kElementTable) tableOpened = true;
    } else if (s == kEnd && Wrapped(n) == signature) {
      if (groups > 0) --groups;
    } else if (s == signature && (groups == 0 || elementType == kElementTable)) {
      // Outside a group: counted; a button still has its label.
      starts = groups == 0;
      if (elementType == kElementTable && starts) tableOpened = true;
      if (elementType == kElementButton && n->Length > kButtonLabel) {
        text = n->Data + kButtonLabel;
        textLength = static_cast<WORD>(strnlen(reinterpret_cast<const char*>(text), n->Length - kButtonLabel));
      }
    } else if (elementType == kElementTable && IsTableBegin(s)) {
      // A table without a pre-table record is a table all the same, so
      // that numbers agree with the definition language's.
      starts = !tableOpened;
      tableOpened = false;
    }
    if (!starts) continue;
    ++element;
    if (text == nullptr || !InRange(within, first, last, number)) continue;
    if (MatchTextByMode(text, textLength, reinterpret_cast<const BYTE*>(name), patternLength, mode, switches, nullptr,
                        CharsetOf(chunk)) != 0) {
      return element;
    }
  }
  return 0;
}

// cellIndex is the cell's record number, counted from 1. The 1-based row and column of the cell
// whose spans cover it go to x->SubCode and x->Number1; both stay 0 when none is found, and the
// status is NOERROR either way.
STATUS FindTableCellSpan(DWORD cellIndex, ChunkPassContext* x) {
  x->SubCode = 0;
  x->Number1 = 0;
  ItemRecords* list = x->Records != nullptr ? x->Records : ItemRecordsOf(x->Item);
  if (list == nullptr || cellIndex == 0) return NOERROR;
  DWORD number = 0;
  DWORD targetRow = 0;
  DWORD targetColumn = 0;
  for (RecordNode* n = NextRecord(list, nullptr); n != nullptr; n = NextRecord(list, n)) {
    ++number;
    if (number < cellIndex) continue;
    const WORD s = n->Signature;
    // The table's end bounds the search, so cells of a later table cannot be taken for the
    // covering one.
    if (IsTableEnd(s) && number > cellIndex) return NOERROR;
    if (!IsTableCell(s)) continue;
    const DWORD row = recfield::Byte(n->Data, n->Length, cdoff::kCellRow) + 1u;
    const DWORD column = recfield::Byte(n->Data, n->Length, cdoff::kCellColumn) + 1u;
    if (number == cellIndex) {
      targetRow = row;
      targetColumn = column;
    }
    const DWORD rowSpan = recfield::Byte(n->Data, n->Length, cdoff::kCellRowSpan);
    const DWORD columnSpan = recfield::Byte(n->Data, n->Length, cdoff::kCellColumnSpan);
    if (rowSpan < 2 && columnSpan < 2) continue;
    const DWORD rows = rowSpan > 0 ? rowSpan : 1;
    const DWORD columns = columnSpan > 0 ? columnSpan : 1;
    // The merged cell's spans reach back over the cells it covers.
    if (targetRow != 0 && targetRow + rows >= row + 1 && targetRow <= row && targetColumn + columns >= column + 1 &&
        targetColumn <= column) {
      x->SubCode = row;
      x->Number1 = column;
      return NOERROR;
    }
  }
  return NOERROR;
}

namespace {

constexpr WORD kOpRecordType = 2330;
constexpr WORD kOpCellIsMerged = 2601;
constexpr WORD kOpTargetColumn = 2602;
constexpr WORD kOpTargetRow = 2603;
constexpr WORD kOpInsideHotspot = 2615;
constexpr BYTE kCellMergedAcross = 0x04;
constexpr BYTE kCellMergedDown = 0x08;

}  // namespace

// Must list the same codes as the switches in InsertTargetQuery, which accepts an unknown code
// silently and returns NOERROR.
bool IsTargetQueryOperation(WORD op) {
  return op == kOpRecordType || op == kOpCellIsMerged || op == kOpTargetColumn || op == kOpTargetRow ||
         op == kOpInsideHotspot;
}

STATUS InsertTargetQuery(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  LSXLsiSession* session = x->Session;
  if (session == nullptr || session->Globals == nullptr) return nnstatus::kMissingArgument;
  RecordPassState& places = session->Globals->Pass;
  switch (x->Op) {
    case kOpRecordType:
      places.RecordType = s;
      return NOERROR;
    case kOpInsideHotspot:
      if (x->HotspotDepth > 0) ++places.FoundCount;
      return NOERROR;
    default:
      break;
  }
  // The remaining queries concern table cells only; for other records the scratch buffer keeps its
  // earlier content.
  if (!IsTableCell(s)) return NOERROR;
  const BYTE flags = recfield::Byte(data, length, cdoff::kCellFlags);
  const BYTE merged = flags & (kCellMergedAcross | kCellMergedDown);
  char* out = session->ScratchBuffer3;
  switch (x->Op) {
    case kOpCellIsMerged: {
      const bool spans = recfield::Byte(data, length, cdoff::kCellRowSpan) > 1 ||
                         recfield::Byte(data, length, cdoff::kCellColumnSpan) > 1;
      std::strcpy(out, merged != 0 || spans ? "TRUE" : "FALSE");
      return NOERROR;
    }
    case kOpTargetColumn: {
      DWORD column = recfield::Byte(data, length, cdoff::kCellColumn) + 1u;
      if (merged != 0) {
        // x->RecordNumber has to be the cell's position in the list the search walks. The call
        // overwrites x->SubCode and x->Number1, and a search without a result makes the column 0.
        FindTableCellSpan(x->RecordNumber, x);
        column = x->Number1;
      }
      std::snprintf(out, LSXLsiSession::kScratchBufferSize, "%d", static_cast<int>(column));
      return NOERROR;
    }
    case kOpTargetRow: {
      DWORD row = recfield::Byte(data, length, cdoff::kCellRow) + 1u;
      // Unlike the column query, a cell merged only across keeps its own row; just the merged-down
      // bit starts the search.
      if ((flags & kCellMergedDown) != 0) {
        FindTableCellSpan(x->RecordNumber, x);
        row = x->SubCode;
      }
      std::snprintf(out, LSXLsiSession::kScratchBufferSize, "%d", static_cast<int>(row));
      return NOERROR;
    }
    default:
      return NOERROR;
  }
}
