/*
 * Reads and changes properties of tables, cells, paragraphs, layers and other elements, one record
 * at a time during a walk. ApplyTablePropertyOperation chooses by the context's Op: readings leave
 * their answer in the session's result buffer, scratch buffer or pass state, while changes write
 * an altered copy of the record. Records that are not changed or dropped go through Keep. The
 * context's OnceFlag ends many readings at the first match. Pass-through settings need a fixed
 * order: InsertPassthruMarker, then the record steps, then AppendPassthruMarker, which share
 * Properties.PassthruOpen.
 */
#include "chunk/table_properties.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/pass_context.h"
#include "chunk/record_descriptions.h"
#include "compose/record_writer.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cdsig;

constexpr WORD kOpHideFormulaGet = 24;
constexpr WORD kOpPabId = 26;
constexpr WORD kOpStyleName = 27;
constexpr WORD kOpFitGet = 33;
constexpr WORD kOpCellColour = 38;
constexpr WORD kOpRowLabelGet = 41;
constexpr WORD kOpPassthru = 48;
constexpr WORD kOpSetBorders = 2393;
constexpr WORD kOpSplitCells = 2406;
constexpr WORD kOpCellBorder = 2407;
constexpr WORD kOpTable = 2414;
constexpr WORD kOpHtmlValue = 2421;
constexpr WORD kOpTarget = 2436;

constexpr WORD kTimerInfo = 0x00E1;
constexpr DWORD kPabHideFixed = 14;
constexpr DWORD kStyleNameId = 8;
constexpr DWORD kStyleNameText = 10;
constexpr DWORD kLabelSize = 140;
// One byte less than the buffer, kept for the closing zero that ToWorkBuffer writes.
constexpr DWORD kWorkTextMax = LSXLsiSession::kScratchBufferSize - 1;

// Indexes into the context's DescribedKeys: each kind of description has a slot of its own, which
// lasts from record to record.
enum DescribedKind { kTableKeys = 0, kGraphicKeys = 1, kLayerKeys = 2 };


// Ends the handling of a record that stays as it is. A pass that only reads has nothing to write,
// so the record is left alone and the status is NOERROR.
STATUS Keep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return x->Rewrite ? WriteCDRecord(data, s, length, &x->Writer) : NOERROR;
}

// For a record too short to read: it is reported, then kept unchanged, so one bad record neither
// stops the walk nor gets lost from a rewritten range.
STATUS Short(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x, const char* what) {
  NN_CORRUPT_RECORD(s, 0, what);
  return Keep(data, s, length, x);
}

void ToWorkBuffer(char* buffer, const BYTE* text, DWORD length) {
  // The text ends at its first zero byte, at the given length or at the buffer's limit, whichever
  // comes first. The target must therefore be one of the session's scratch buffers or as large.
  const DWORD n = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(text), std::min(length, kWorkTextMax)));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

void SetResult(LSXLsiSession* session, const void* bytes, DWORD n) {
  // Longer input is cut to leave room for the closing zero. The bytes may hold zeros of their own,
  // so ResultLength, not the terminator, tells their true size.
  n = std::min<DWORD>(n, LSXLsiSession::kResultBufferSize - 1);
  std::memmove(session->ResultBuffer, bytes, n);
  session->ResultBuffer[n] = '\0';
  session->ResultLength = static_cast<WORD>(n);
}

// Appends to the result buffer; what does not fit is left out.
void AppendResult(LSXLsiSession* session, const std::string& text) {
  // Writing starts at ResultLength, so the pieces from successive records join into one text. A
  // stale length from before the walk would leave old text in front.
  const DWORD used = session->ResultLength;
  const DWORD room = LSXLsiSession::kResultBufferSize - 1 - used;
  if (text.size() > room) {
    AddInLogMessageText("A property description does not fit the result buffer; %lu bytes left out",
                        nnstatus::kGeneralFailure, static_cast<unsigned long>(text.size() - room));
  }
  const DWORD n = std::min<DWORD>(static_cast<DWORD>(text.size()), room);
  std::memcpy(session->ResultBuffer + used, text.data(), n);
  session->ResultLength = static_cast<WORD>(used + n);
  session->ResultBuffer[used + n] = '\0';
}

WORD BeginTop(const ChunkPassContext* x) {
  // The stack is used from index 1, with BeginDepth as the index of the innermost open element. No
  // open element, or nesting deeper than the stack, gives 0, which callers take as no match.
  return x->BeginDepth > 0 && x->BeginDepth <= kBeginStackDepth ? x->BeginStack[x->BeginDepth] : 0;
}

// The four border widths of a cell: left, right, top, bottom.
bool CellBorders(const BYTE* data, DWORD length, int widths[4]) {
  if (length < cdoff::kCellBorderWord + 2) return false;
  const BYTE flags = data[cdoff::kCellFlags];
  // Flag 0x02 selects the wide form with four bits per side, up to 15; without it each side has
  // two bits, up to 3. A word of 0x4321 gives left 1, right 2, top 3, bottom 4, and a byte of 0xE4
  // gives 0, 1, 2, 3.
  if ((flags & 0x02) != 0) {
    const WORD word = recfield::Word(data, length, cdoff::kCellBorderWord);
    for (int i = 0; i < 4; ++i) widths[i] = (word >> (4 * i)) & 0x0F;
  } else {
    const BYTE border = data[cdoff::kCellBorderByte];
    for (int i = 0; i < 4; ++i) widths[i] = (border >> (2 * i)) & 0x03;
  }
  return true;
}

// The table's records as ops 2414 and 2436 (type 1) describe them.
void DescribeTableRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x, bool tabs) {
  std::string out;
  const WORD selector = static_cast<WORD>(x->SubCode);
  DWORD* written = &x->DescribedKeys[kTableKeys];
  // OnceFlag is set at the table begin, so the layout record is read only before it. Layout, flags
  // and tabs of tables nested further in are then passed over, while row cycle records are still
  // described.
  if (s == kPreTableBegin && !x->OnceFlag) {
    DescribeTableLayout(data, length, &out, selector, written);
  } else if (IsTableBegin(s) && !x->OnceFlag) {
    DescribeTableFlags(data, length, &out, selector, written);
    x->OnceFlag = 1;
  } else if (s == kTimerInfo) {
    DescribeRowCycle(data, length, &out, selector, written);
  } else if (s == kTabOptions && tabs && !x->OnceFlag) {
    DescribeTableTabs(data, length, x->Item, &out, selector, written);
  } else if (s == kIdName && BeginTop(x) == kPreTableBegin) {
    // The same kind of record also serves other elements, so it counts as the table's only while
    // the innermost open element is the table's.
    DescribeHtmlAttributes(data, length, &out, "Table", selector, 19, kTableKeyCount, written);
  }
  if (!out.empty()) AppendResult(x->Session, out);
}

void DescribeTarget(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  std::string out;
  const WORD selector = static_cast<WORD>(x->SubCode);
  // Number1 holds the element type asked for. Types 19 and 31 replace the result, so the last
  // matching record wins; the others append, and their text builds up over the walk.
  switch (x->Number1) {
    case 1:
      DescribeTableRecord(data, s, length, x, false);
      return;
    case 15: {
      DWORD* written = &x->DescribedKeys[kGraphicKeys];
      if (s == kAltText) DescribeAltText(data, length, &out, selector, written);
      if (s == kCaption) DescribeCaption(data, length, &out, selector, written);
      if (s == kIdName) DescribeHtmlAttributes(data, length, &out, "Graphic", selector, 2, kGraphicKeyCount, written);
      break;
    }
    case 19: {
      if (s != kField) return;
      if (length < cdoff::kFieldTexts) {
        NN_CORRUPT_RECORD(s, 0, "field shorter than its fixed part");
        return;
      }
      // The name lies behind the default, translation and validation texts, so their lengths add
      // up to its offset. With lengths 3, 0 and 5 it starts 8 bytes past kFieldTexts. The sum is
      // 32-bit, so three 16-bit lengths cannot overflow it.
      const DWORD before = static_cast<DWORD>(recfield::Word(data, length, cdoff::kFieldDefaultLength)) +
                           recfield::Word(data, length, cdoff::kFieldTranslationLength) + recfield::Word(data, length, cdoff::kFieldValidationLength);
      const DWORD n = recfield::Word(data, length, cdoff::kFieldNameLength);
      if (cdoff::kFieldTexts + before + n > length) {
        NN_CORRUPT_RECORD(s, cdoff::kFieldNameLength, "field name past the record's end");
        return;
      }
      const std::string text =
          "Fieldname=" + std::string(reinterpret_cast<const char*>(data + cdoff::kFieldTexts + before), n);
      SetResult(x->Session, text.data(), static_cast<DWORD>(text.size()));
      return;
    }
    case 27:
      if (s == kHorizontalRule) {
        // The rule's description also draws on the record after it, which is looked at without
        // moving the cursor. At the end of the list it is passed as null with zeros.
        const RecordNode* next = x->Cursor != nullptr ? x->Cursor->Next : nullptr;
        DescribeRule(data, length, next != nullptr ? next->Data : nullptr, next != nullptr ? next->Signature : 0,
                     next != nullptr ? next->Length : 0, &out, x->RuleKeys);
      }
      break;
    case 29: {
      DWORD* written = &x->DescribedKeys[kLayerKeys];
      if (s == kPositioning) DescribeLayerPosition(data, length, &out, selector, written);
      if (s == kIdName) DescribeHtmlAttributes(data, length, &out, "Layer", selector, 2, kLayerKeyCount, written);
      break;
    }
    case 32:
      DescribeMapName(data, s, length, &out);
      break;
    case 33:
      DescribeMapArea(data, s, length, &out);
      break;
    case 31: {
      if (s != kTarget) return;
      if (length < cdoff::kTargetText) return;
      // A stored length that runs past the record is cut to the bytes present, where the field
      // name above is refused instead.
      const DWORD n = std::min<DWORD>(recfield::Word(data, length, cdoff::kTargetLength), length - cdoff::kTargetText);
      const std::string text = "Target=" + std::string(reinterpret_cast<const char*>(data + cdoff::kTargetText), n);
      SetResult(x->Session, text.data(), static_cast<DWORD>(text.size()));
      return;
    }
    default:
      return;
  }
  if (!out.empty()) AppendResult(x->Session, out);
}

// Op 2393: one character per side, in the order top, bottom, left, right.
STATUS SetCellBorders(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  const char* text = x->Text1;
  // Only the first four characters count; a longer text is accepted and its rest ignored.
  if (text == nullptr || strnlen(text, 4) < 4) {
    // Four characters or nothing: a shorter text would leave sides unknown.
    AddInLogMessageText("Cell borders '%s' need four characters", nnstatus::kGeneralFailure,
                        text != nullptr ? text : "");
    return nnstatus::kGeneralFailure;
  }
  if (length < cdoff::kCellBorderWord + 2) return Short(data, s, length, x, "cell shorter than its borders");
  std::vector<BYTE> cell(data, data + length);
  // Each side's bit position in the two forms, matching what CellBorders reads. "1203" means top
  // 1, bottom 2, left 0, right 3 and gives the word 0x1 << 8 | 0x2 << 12 | 0x3 << 4 = 0x2130.
  static constexpr int kWordShift[4] = {8, 12, 0, 4};  // top, bottom, left, right
  static constexpr int kByteShift[4] = {4, 6, 0, 2};
  WORD word = 0;
  BYTE border = cell[cdoff::kCellBorderByte];
  for (int i = 0; i < 4; ++i) {
    const char c = text[i];
    // Anything but a digit counts as width 0 in the word, which is built anew and keeps none of
    // its old bits.
    const int width = c >= '0' && c <= '9' ? c - '0' : 0;
    word = static_cast<WORD>(word | ((width & 0x0F) << kWordShift[i]));
    // The byte starts from its stored value, and only 0, 1 or 2 replaces a side's bits. In "1203"
    // the right side's 3 leaves its two old bits standing.
    if (c == '0' || c == '1' || c == '2') {
      border = static_cast<BYTE>((border & ~(0x03 << kByteShift[i])) | (width << kByteShift[i]));
    }
  }
  std::memcpy(cell.data() + cdoff::kCellBorderWord, &word, 2);
  cell[cdoff::kCellBorderByte] = border;
  if (x->Item != nullptr) x->Item->Modified = 1;
  return WriteCDRecord(cell.data(), s, length, &x->Writer);
}

STATUS SplitCell(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (length < cdoff::kCellColumnSpan + 1) return Short(data, s, length, x, "cell shorter than its spans");
  std::vector<BYTE> cell(data, data + length);
  // Clears only the two bits of 0x0C and leaves 0x01, the background colour in use, and 0x02, the
  // wide borders: 0x0F becomes 0x03. Both spans go back to 1, so the cell covers just its own
  // place.
  cell[cdoff::kCellFlags] = static_cast<BYTE>(cell[cdoff::kCellFlags] & ~0x0C);
  cell[cdoff::kCellRowSpan] = 1;
  cell[cdoff::kCellColumnSpan] = 1;
  if (x->Item != nullptr) x->Item->Modified = 1;
  return WriteCDRecord(cell.data(), s, length, &x->Writer);
}

// An 8-byte pass-through marker, begin or end.
STATUS WritePassthruMarker(WORD s, ChunkPassContext* x) {
  BYTE marker[8] = {};
  // The signature fills the first two bytes and the record's size, 8, goes in the third; the rest
  // stays zero.
  std::memcpy(marker, &s, 2);
  marker[2] = sizeof marker;
  if (x->Item != nullptr) x->Item->Modified = 1;
  return WriteCDRecord(marker, s, sizeof marker, &x->Writer);
}

// The records before the range were copied as they are: the region is open
// when, looking back, a begin marker comes before an end marker.
bool PassthruOpenBefore(const ChunkPassContext* x) {
  // Starts one record before the cursor, so a marker in the record at hand does not count. The
  // nearest marker decides; with no marker, or no cursor, the region is closed.
  for (const RecordNode* n = x->Cursor != nullptr ? x->Cursor->Prev : nullptr; n != nullptr; n = n->Prev) {
    if (n->Signature == kHtmlBegin) return true;
    if (n->Signature == kHtmlEnd) return false;
  }
  return false;
}

} // namespace

STATUS ReadPassthruState(ChunkPassContext* x) {
  bool open = false;
  // Unlike PassthruOpenBefore, this begins with the record at the cursor, so a begin marker there
  // already counts as open.
  for (const RecordNode* n = x->Cursor; n != nullptr; n = n->Prev) {
    if (n->Signature == kHtmlBegin) {
      open = true;
      break;
    }
    if (n->Signature == kHtmlEnd) break;
  }
  if (x->Session != nullptr) std::strcpy(x->Session->ScratchBuffer1, open ? "TRUE" : "FALSE");
  // Returned whether the region is open or not; the answer is only the TRUE or FALSE in
  // ScratchBuffer1.
  return nnstatus::kNotFound;
}

// Markers the range already holds are dropped by the record step, so the
// range's own begin or end is written here whatever the record in hand is;
// a marker that ends up doubled is removed by the text merge that follows
// every setting.
STATUS InsertPassthruMarker(ChunkPassContext* x) {
  const bool open = PassthruOpenBefore(x);
  // Stored for the steps that follow: the record step overwrites it at each marker in the range,
  // and AppendPassthruMarker reads what is left.
  x->Properties.PassthruOpen = open ? 1 : 0;
  // A nonzero SubCode sets pass-through, 0 clears it. Setting inside an open region needs no begin
  // marker; clearing inside one must first close it.
  if (x->SubCode != 0) return open ? NOERROR : WritePassthruMarker(kHtmlBegin, x);
  return open ? WritePassthruMarker(kHtmlEnd, x) : NOERROR;
}

// Set: the range is closed unless the stored region goes on past it (its own
// end marker follows). Cleared: a region still open at the range's end is
// reopened, so that only the range stops being pass-through.
STATUS AppendPassthruMarker(ChunkPassContext* x) {
  // By now this is the state the stored markers gave at the range's end. Clearing the middle of an
  // open region without markers in the range writes an end marker in front and, as the state is
  // still 1, a begin marker behind. Setting a plain range writes begin in front and end behind.
  const bool open = x->Properties.PassthruOpen != 0;
  if (x->SubCode != 0) return open ? NOERROR : WritePassthruMarker(kHtmlEnd, x);
  return open ? WritePassthruMarker(kHtmlBegin, x) : NOERROR;
}

// Keep this list in step with the cases of ApplyTablePropertyOperation. kOpPassthruRead is listed
// but has no case there, so its records fall to the default and are kept.
bool IsTablePropertyOperation(WORD op) {
  switch (op) {
    case kOpHideFormulaGet:
    case kOpPabId:
    case kOpStyleName:
    case kOpFitGet:
    case kOpCellColour:
    case kOpRowLabelGet:
    case kOpPassthru:
    case kOpPassthruRead:
    case kOpSetBorders:
    case kOpSplitCells:
    case kOpCellBorder:
    case kOpTable:
    case kOpHtmlValue:
    case kOpTarget:
      return true;
    default:
      return false;
  }
}

// Handles one record. Within the switch, break means the record goes on unchanged through Keep at
// the end, while a return means the case has already written, kept or dropped it; mixing the two
// would double or lose a record.
STATUS ApplyTablePropertyOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  LSXLsiSession* session = x->Session;
  if (session == nullptr || data == nullptr) return nnstatus::kMissingArgument;
  // Null without session globals; the cases that store their answer there then only pass the
  // records on.
  RecordPassState* places = session->Globals != nullptr ? &session->Globals->Pass : nullptr;
  switch (x->Op) {
    case kOpHideFormulaGet:
      if (x->OnceFlag || s != kPabHide) break;
      if (length < kPabHideFixed) return Short(data, s, length, x, "paragraph hide record under 14 bytes");
      SetResult(session, data + kPabHideFixed, length - kPabHideFixed);
      x->OnceFlag = 1;
      break;
    case kOpPabId:
      if (x->OnceFlag || places == nullptr) break;
      // The first of three record kinds to turn up supplies the id. A definition or reference too
      // short for its id is passed over and the search goes on, while a short style name is
      // reported.
      if (s == kPabDefinition && length >= cdoff::kPabDefinitionId + 2) {
        places->ParagraphId = recfield::Word(data, length, cdoff::kPabDefinitionId);
        x->OnceFlag = 1;
      } else if (s == kPabReference && length >= cdoff::kPabReferenceId + 2) {
        places->ParagraphId = recfield::Word(data, length, cdoff::kPabReferenceId);
        x->OnceFlag = 1;
      } else if (s == kStyleName) {
        if (length < kStyleNameId + 2) return Short(data, s, length, x, "style name shorter than its fixed part");
        places->ParagraphId = recfield::Word(data, length, kStyleNameId);
        x->OnceFlag = 1;
      }
      break;
    case kOpStyleName:
      if (x->OnceFlag || s != kStyleName) break;
      if (length < kStyleNameText) return Short(data, s, length, x, "style name shorter than its fixed part");
      ToWorkBuffer(session->ScratchBuffer1, data + kStyleNameText, length - kStyleNameText);
      x->OnceFlag = 1;
      break;
    case kOpFitGet:
      if (x->OnceFlag || s != kTableBegin) break;
      if (length < cdoff::kTableFlags + 2) return Short(data, s, length, x, "table begin shorter than its fixed part");
      std::strcpy(session->ScratchBuffer1, (recfield::Word(data, length, cdoff::kTableFlags) & 0x0001) != 0 ? "TRUE" : "FALSE");
      x->OnceFlag = 1;
      break;
    case kOpCellColour:
      if (places == nullptr) break;
      if (IsTableCell(s) && !x->OnceFlag) {
        // Set before the length test, so a first cell that is too short also ends the search, and
        // a later cell's colour is not taken for it.
        x->OnceFlag = 1;
        if (length < cdoff::kCellBackground + 2) return Short(data, s, length, x, "cell shorter than its fixed part");
        // Without flag 0x01 the cell has no background colour in use, and CellColorIndex keeps the
        // value it had before the walk.
        if ((data[cdoff::kCellFlags] & 0x01) != 0) places->CellColorIndex = recfield::Word(data, length, cdoff::kCellBackground);
      } else if (s == kCellColors && (places->CellColorRgb == 0 || !x->OnceFlag)) {
        if (length < 7) return Short(data, s, length, x, "cell colour shorter than its colour");
        x->OnceFlag = 1;
        // The first colour byte ends up lowest: bytes 255, 128, 0 give 255 + 128 * 256 = 33023.
        places->CellColorRgb = data[4] + data[5] * 256u + data[6] * 65536u;
      }
      break;
    case kOpRowLabelGet:
      if (x->OnceFlag || s != kTableLabel) break;
      if (length <= cdoff::kLabelText) return Short(data, s, length, x, "row label shorter than its text");
      // Reads no further than the record's first 140 bytes, however long it is; the text may also
      // end earlier at a zero byte.
      ToWorkBuffer(session->ScratchBuffer1, data + cdoff::kLabelText,
                   std::min<DWORD>(length, kLabelSize) - cdoff::kLabelText);
      x->OnceFlag = 1;
      break;
    case kOpPassthru: {
      if (s != kHtmlBegin && s != kHtmlEnd) break;
      // Updated even for markers that are dropped, because AppendPassthruMarker needs the state
      // that holds after the last one.
      x->Properties.PassthruOpen = s == kHtmlBegin ? 1 : 0;
      // When setting, a begin marker as the range's first record or an end marker as its last
      // already stands at the right edge and is kept. The others would split the range, so they
      // go; when clearing, all of them go.
      if (x->SubCode != 0) {
        const bool first = x->RecordNumber == 1;
        const bool last = x->Cursor != nullptr && x->Cursor->Next == nullptr;
        if ((s == kHtmlBegin && first) || (s == kHtmlEnd && last)) break;
      }
      if (x->Item != nullptr) x->Item->Modified = 1;
      return NOERROR;  // dropped
    }
    case kOpSetBorders:
      if (!IsTableCell(s)) break;
      return SetCellBorders(data, s, length, x);
    case kOpSplitCells:
      if (!IsTableCell(s)) break;
      return SplitCell(data, s, length, x);
    case kOpCellBorder: {
      if (x->OnceFlag || !IsTableCell(s)) break;
      x->OnceFlag = 1;
      int w[4];
      if (!CellBorders(data, length, w)) return Short(data, s, length, x, "cell shorter than its borders");
      char text[64] = "";
      // Sub-code 0 gives all four widths in the order left, right, top, bottom; 1 to 4 give one of
      // them. With widths 0, 1, 2, 3 the results are "0,1,2,3" for 0 and "2" for 3. A higher
      // sub-code gives an empty result.
      if (x->SubCode == 0) {
        std::snprintf(text, sizeof text, "%d,%d,%d,%d", w[0], w[1], w[2], w[3]);
      } else if (x->SubCode <= 4) {
        std::snprintf(text, sizeof text, "%d", w[x->SubCode - 1]);
      }
      SetResult(session, text, static_cast<DWORD>(std::strlen(text)));
      break;
    }
    case kOpTable:
      DescribeTableRecord(data, s, length, x, true);
      break;
    case kOpHtmlValue: {
      // The first attributes record of the element asked for (1 the table's,
      // 2 a cell's, 0 either): later ones belong to cells and inner tables.
      if (x->OnceFlag || (s != kIdName && s != kHtmlAttributes)) break;
      // Tested before OnceFlag is set, so an attributes record of the other kind does not use up
      // the single reading.
      if ((x->Number1 == 1 && s != kIdName) || (x->Number1 == 2 && s != kHtmlAttributes)) break;
      x->OnceFlag = 1;
      if (length < cdoff::kIdNameTexts) return Short(data, s, length, x, "attributes record shorter than its fixed part");
      // Any sub-code outside 1 to 5 asks for the last entry, other.
      const WORD k = static_cast<WORD>(x->SubCode >= 1 && x->SubCode <= 5 ? x->SubCode : 6);
      // Sub-codes name, id, class, style, title, other; the record holds id,
      // class, style, title, other, name.
      static constexpr int kSlot[7] = {0, 5, 0, 1, 2, 3, 4};
      const int slot = kSlot[k];
      DWORD at = cdoff::kIdNameTexts;
      // The texts follow one another without separators, so the offset is the sum of the lengths
      // before the slot. Sub-code 3, class, is slot 1: with an id of 4 bytes its text starts 4
      // bytes past kIdNameTexts.
      for (int i = 0; i < slot; ++i) at += recfield::Word(data, length, cdoff::kIdNameLengths + 2 * i);
      const DWORD n = recfield::Word(data, length, cdoff::kIdNameLengths + 2 * slot);
      if (at + n > length) return Short(data, s, length, x, "attribute text past the record's end");
      SetResult(session, data + at, n);
      break;
    }
    case kOpTarget:
      DescribeTarget(data, s, length, x);
      break;
    default:
      break;
  }
  return Keep(data, s, length, x);
}
