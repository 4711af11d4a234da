// The record writer (WriteCDRecord) and its record builders.
//
// Host-form offsets the writer reads and changes (bytes, header included):
//   0xFF82 paragraph definition: id 4, left margin 14, right margin 16,
//          first-line margin 18 (twips), flags word 62
//   131    paragraph reference: {131, 4}, id 2
//   163/207 table begin: length byte 1 (14), inner margin 8 (twips)
//   164/208 table cell: length byte 1 (18), row 2, column 3, left margin 4,
//          right margin 6 (twips), border byte 10, flags byte 11, extended
//          border word 12, column span 15
//   221/222 BEGIN/END: version 2, enclosed signature 4
//   0xFFA9/0xFFAD hotspot begin: hotspot type 4
//   0xFF5A/0xFF71/0xFF78/0xFFF6: region kind 8 (1 or 2: non-nestable)
// Every record is copied into the session's working copy first (zero-filled
// past its end up to the fields above), changed there, then copied into a
// node of its own; the caller's bytes are never changed.
#include "compose/record_writer.h"
#include "records/host_bytes.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/import_output_list.h"
#include "item/item_state.h"
#include "nnotes/cdrecords.h"
#include "nnotes/ids.h"
#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "session/session_globals.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace cdsig;

namespace {

constexpr const char kSourceName[] = "cdwriter";

// Bytes of the working copy that are always defined (zero past the
// record's end), so that a short record reads zeros in its fixed fields.
constexpr DWORD kFixedFieldSpan = 128;
// Room the writer keeps free in an output segment before it opens the next.
constexpr DWORD kSegmentReserve = 16384;

// Stored tables carry this 4-byte record between their begin and first
// cell; it belongs to the table begin and passes the table-format check.

// Platform-wide: the last signature that reached an output list.
WORD gLastSignature = 0;

WORD Get16(const BYTE* p) {
  WORD v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
using hostbytes::Put16;
using hostbytes::Put32;
DWORD Even(DWORD n) { return n + (n & 1); }

// The two hotspot begins whose types the writer keeps track of.
bool IsTrackedHotspotBegin(WORD s) { return s == kHotspotBegin || s == kV4HotspotBegin; }

// Bytes of a record's header by its signature word.
DWORD HeaderSize(WORD signature) {
  if (HasWordHeader(signature)) return 4;
  return 2;  // byte header; a long header is longer still, checked by its reader
}

STATUS StructureError(RecordWriterState* writer, const char* message) {
  ReportMessage(message);
  writer->Book.ErrorNumber = kWriterStructureError;
  return nnstatus::kStructureError;
}

STATUS OutOfMemory(int line) {
  AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, line, kSourceName);
  return nnstatus::kNoMemory;
}

STATUS CellOutsideTable(RecordWriterState* writer) {
  LSXLsiSession* session = writer->Session;
  ORIGINATORID oid{};
  if (writer->Book.NoteHandle != NULLHANDLE)
    NSFNoteGetInfo(writer->Book.NoteHandle, _NOTE_OID, &oid);
  std::snprintf(session->MessageBuffer, sizeof session->MessageBuffer,
                "%s: Table cell outside of table. UNID %.8lX%.8lX%.8lX%.8lX.  Operation failed!",
                session->ProductLabel, static_cast<unsigned long>(oid.File.Innards[1]),
                static_cast<unsigned long>(oid.File.Innards[0]),
                static_cast<unsigned long>(oid.Note.Innards[1]),
                static_cast<unsigned long>(oid.Note.Innards[0]));
  ReportMessage(session->MessageBuffer);
  AddInLogMessageText("%s", 0, session->MessageBuffer);
  writer->Book.ErrorNumber = kWriterStructureError;
  return nnstatus::kStructureError;
}

// -- the output list --------------------------------------------------------------

RecordNode* ListTail(ItemRecords* list) {
  RecordNode* tail = list->LastNode ? list->LastNode : list->FirstNode;
  while (tail && tail->Next) tail = tail->Next;
  return tail;
}

// Appends a copy of record as a new node. Node and data are allocated
// before anything is linked, so a failure leaves the list as it was.
STATUS AppendNode(RecordWriterState* writer, const BYTE* record, WORD signature, DWORD length) {
  LSXLsiSession* session = writer->Session;
  if (!writer->Item->State->OutputRecords) {
    STATUS status = WriterNewSegment(writer);
    if (status != NOERROR) return status;
  }
  ItemRecords* list = writer->Item->State->OutputRecords;
  RecordNode* node = NewRecordNode(session, signature, length, record, length, Even(length));
  if (!node) return OutOfMemory(__LINE__);
  RecordNode* tail = ListTail(list);
  node->Number = tail ? tail->Number + 1 : 1;
  if (session->Globals->MarkNewRecords) node->Flags |= kNodeNewMark;
  node->Prev = tail;
  if (tail)
    tail->Next = node;
  else
    list->FirstNode = node;
  list->LastNode = node;
  gLastSignature = signature;
  return NOERROR;
}

// -- pending paragraph definitions ---------------------------------------------------

WORD PendingId(const BYTE* record) { return Get16(record + 4); }

void RemovePending(SessionGlobals* globals, LSXLsiSession* session, DWORD index) {
  NurvoDealloc(session, globals->PendingPabDefs[index]);
  for (DWORD i = index + 1; i < globals->PendingPabDefCount; ++i)
    globals->PendingPabDefs[i - 1] = globals->PendingPabDefs[i];
  globals->PendingPabDefs[--globals->PendingPabDefCount] = nullptr;
}

void DropPendingWithId(LSXLsiSession* session, WORD id) {
  SessionGlobals* globals = session->Globals;
  for (DWORD i = 0; i < globals->PendingPabDefCount;) {
    if (PendingId(globals->PendingPabDefs[i]) == id)
      RemovePending(globals, session, i);
    else
      ++i;
  }
}

// Copies bytes to the segment write position when they fit; the segment
// bytes only steer when the next segment is opened.
void PlaceInSegment(RecordWriterState* writer, const BYTE* bytes, DWORD length, DWORD advance) {
  if (!writer->SegmentStart) return;
  DWORD used = static_cast<DWORD>(writer->WritePosition - writer->SegmentStart);
  if (writer->SegmentCapacity < used || writer->SegmentCapacity - used < advance) return;
  std::memcpy(writer->WritePosition, bytes, length);
  std::memset(writer->WritePosition + length, 0, advance - length);
  writer->WritePosition += advance;
}

// The first pending definition with id goes into the list ahead of the
// reference that needs it.
STATUS ReleasePendingFor(RecordWriterState* writer, WORD id) {
  LSXLsiSession* session = writer->Session;
  SessionGlobals* globals = session->Globals;
  for (DWORD i = 0; i < globals->PendingPabDefCount; ++i) {
    const BYTE* def = globals->PendingPabDefs[i];
    if (PendingId(def) != id) continue;
    DWORD length = Get16(def + 2);
    STATUS status = AppendNode(writer, def, Get16(def), length);
    if (status != NOERROR) return status;
    PlaceInSegment(writer, def, length, Even(length));
    RemovePending(globals, session, i);
    return NOERROR;
  }
  return NOERROR;
}

// -- bookkeeping by signature ------------------------------------------------------

bool ForcesCellMargins(const WriterBook& book, const WriterTableLevel& level) {
  return !book.CellMarginPolicy || level.ForceCellMargins;
}

void FitMarginsToCell(WriterBook& book, WriterTableLevel& level, BYTE* def) {
  if (!level.InTable || !ForcesCellMargins(book, level)) return;
  bool force = level.ForceCellMargins != 0;
  bool changed = false;
  if (!level.CellHidden && !level.CellSpans) {
    auto minLeft = static_cast<WORD>(level.CellLeft + level.InnerMargin);
    WORD left = Get16(def + 14);
    WORD first = Get16(def + 18);
    Put16(def + 14, force ? minLeft : std::max(left, minLeft));
    Put16(def + 18, force ? minLeft : std::max(first, minLeft));
    changed = true;
  }
  if (!level.CellHidden) {
    auto maxRight =
        static_cast<WORD>(static_cast<int>(level.CellRight) - static_cast<int>(level.InnerMargin));
    WORD right = Get16(def + 16);
    Put16(def + 16, force ? maxRight : std::min(right, maxRight));
    changed = true;
  }
  if (changed) Put16(def + 62, static_cast<WORD>(Get16(def + 62) | 0x0004 | 0x0080 | 0x0100));
}

void SetColumnMargins(WriterTableLevel& level, BYTE* def) {
  Put16(def + 14, static_cast<WORD>(level.CellLeft + level.InnerMargin));
  Put16(def + 16, static_cast<WORD>(level.CellRight - level.InnerMargin));
  Put16(def + 18, static_cast<WORD>(level.CellLeft + level.InnerMargin));
}

void TakePabDefinition(RecordWriterState* writer, BYTE* copy, DWORD length) {
  WriterBook& book = writer->Book;
  WriterTableLevel& level = book.Levels[book.TableDepth];
  WORD id = Get16(copy + 4);
  if (book.ForcedNextPabId) {
    id = book.ForcedNextPabId;
    book.ForcedNextPabId = 0;
  } else if (id == 0) {
    id = ++book.LastPabId;
  }
  Put16(copy + 4, id);
  FitMarginsToCell(book, level, copy);
  book.LastPabId = id;
  if (level.AwaitingCellPabDef && level.Row == 0) {
    BYTE* slot = level.ColumnPabDefs[level.Column];
    std::memset(slot, 0, kWriterPabDefSize);
    std::memcpy(slot, copy, std::min(length, kWriterPabDefSize));
    if (level.InTable && ForcesCellMargins(book, level)) SetColumnMargins(level, slot);
  }
  level.AwaitingCellPabDef = 0;
  DropPendingWithId(writer->Session, id);
}

STATUS TakePabReference(RecordWriterState* writer, BYTE* copy) {
  WriterBook& book = writer->Book;
  WriterTableLevel& level = book.Levels[book.TableDepth];
  WORD id = Get16(copy + 2);
  if (book.ForcedNextPabId) {
    id = book.ForcedNextPabId;
    book.ForcedNextPabId = 0;
    book.ForcedRefPabId = 0;
  } else if (book.ForcedRefPabId) {
    id = book.ForcedRefPabId;
    book.ForcedRefPabId = 0;
  } else if (id == 0) {
    if (book.LastPabId == 0) book.LastPabId = 1;
    id = book.LastPabId;
  }
  Put16(copy + 2, id);
  if (level.InTable) level.CellPabId = id;
  copy[0] = static_cast<BYTE>(kPabReference);
  copy[1] = 4;
  return ReleasePendingFor(writer, id);
}

// A table must start a paragraph of its own: unless the last record closed
// one, a paragraph record goes ahead of the table begin.
STATUS StartTableParagraph(RecordWriterState* writer) {
  if (gLastSignature == kParagraph || gLastSignature == kEnd || gLastSignature == kPreTableBegin)
    return NOERROR;
  const BYTE paragraph[2] = {static_cast<BYTE>(kParagraph), 2};
  PlaceInSegment(writer, paragraph, 2, 2);
  STATUS status = AppendNode(writer, paragraph, kParagraph, 2);
  gLastSignature = kParagraph;
  return status;
}

STATUS TakeTableBegin(RecordWriterState* writer, BYTE* copy) {
  WriterBook& book = writer->Book;
  WriterTableLevel& level = book.Levels[book.TableDepth];
  std::memcpy(level.SavedPabDef, book.CurrentPabDef, kWriterPabDefSize);
  std::memcpy(level.SavedPabRef, book.CurrentPabRef, sizeof level.SavedPabRef);
  copy[1] = 14;
  level.InTable = 1;
  level.AwaitingFirstCell = 1;
  level.RowCounter = 0;
  level.BeginPabId = book.LastPabId;
  level.InnerMargin = Get16(copy + 8);
  return StartTableParagraph(writer);
}

// The border byte holds four 2-bit kinds (left 0-1, right 2-3, top 4-5,
// bottom 6-7); the extended word four 4-bit widths (left 0-3, right 4-7,
// top 8-11, bottom 12-15), used when the cell flags have 0x02.
void InheritTopBorder(WriterBook& book, const WriterTableLevel& level, BYTE* cell, BYTE column) {
  bool extended = (cell[11] & 0x02) != 0;
  WORD word = Get16(cell + 12);
  BYTE kinds = cell[10];
  WORD bottom = extended ? (word >> 12) & 0xF : (kinds >> 6) & 3;
  WORD top = extended ? (word >> 8) & 0xF : (kinds >> 4) & 3;
  WORD remembered = book.ColumnBottomBorder[column];
  book.ColumnBottomBorder[column] = bottom;
  if (level.RowCounter == 0 || top == remembered) return;
  if (extended) {
    Put16(cell + 12, static_cast<WORD>((word & ~0x0F00) | ((remembered & 0xF) << 8)));
    return;
  }
  auto keep = [](unsigned v) { return (v == 1 || v == 2) ? v : 0u; };
  cell[10] = static_cast<BYTE>(keep(kinds & 3) | keep((kinds >> 2) & 3) << 2 |
                               keep(remembered) << 4 | keep((kinds >> 6) & 3) << 6);
}

STATUS TakeTableCell(RecordWriterState* writer, BYTE* copy) {
  WriterBook& book = writer->Book;
  WriterTableLevel& level = book.Levels[book.TableDepth];
  if (!level.InTable) return CellOutsideTable(writer);
  BYTE column = copy[3];
  if (column >= kWriterTableColumns)
    return StructureError(writer, "LARIM: Table has too many columns.  Operation failed!");
  if (!level.AwaitingFirstCell && column == 0) ++level.RowCounter;
  copy[2] = level.RowCounter;
  level.CellHidden = (copy[11] & 0x0C) != 0;
  level.CellSpans = copy[15] > 1;
  copy[1] = 18;
  level.CellLeft = Get16(copy + 4);
  level.CellRight = Get16(copy + 6);
  SetColumnMargins(level, level.ColumnPabDefs[column]);
  level.Column = column;
  level.Row = level.RowCounter;
  level.AwaitingFirstCell = 0;
  level.AwaitingCellPabDef = 1;
  level.CellPabId = 0;
  if (book.BorderInheritance && column < kWriterBorderColumns)
    InheritTopBorder(book, level, copy, column);
  return NOERROR;
}

STATUS TakeTableEnd(RecordWriterState* writer) {
  WriterBook& book = writer->Book;
  WriterTableLevel& level = book.Levels[book.TableDepth];
  if (!level.InTable)
    return StructureError(writer, "LARIM: Table end outside of table.  Operation failed!");
  std::memcpy(book.CurrentPabDef, level.SavedPabDef, kWriterPabDefSize);
  std::memcpy(book.CurrentPabRef, level.SavedPabRef, sizeof book.CurrentPabRef);
  if (level.AwaitingFirstCell)
    return StructureError(writer, "LARIM: Table must contain at least one cell. Operation failed!");
  level.InTable = 0;
  level.AwaitingFirstCell = 0;
  level.AwaitingCellPabDef = 0;
  level.CellPabId = 0;
  book.AfterTableEnd = 1;
  return NOERROR;
}

STATUS TakeHotspotBegin(RecordWriterState* writer, WORD signature, const BYTE* copy) {
  WriterBook& book = writer->Book;
  WORD type = Get16(copy + 4);
  if (type == 12 || (type & (0x1 | 0x4 | 0x8))) {
    book.HotspotOpen = 1;
    book.PabIdBeforeHotspot = book.LastPabId <= 1 ? book.LastPabId : book.LastPabId - 1;
  }
  if (type == 11) book.NonNestableRegion = 1;
  if (type == 4 || type == 10) {
    bool open = signature == kHotspotBegin ? (book.FileHotspotOpen || book.V4FileHotspotOpen)
                                           : book.V4FileHotspotOpen != 0;
    if (open) return StructureError(writer, "LARIM: Non-nestable file hotspot.  Operation failed!");
    (signature == kHotspotBegin ? book.FileHotspotOpen : book.V4FileHotspotOpen) = 1;
  }
  if (type == 1 || type == 22) book.PopupHotspotOpen = 1;
  return NOERROR;
}

// Bookkeeping and structure checks by signature, once the record is kept.
STATUS TakeRecord(RecordWriterState* writer, BYTE* copy, WORD signature, DWORD length) {
  WriterBook& book = writer->Book;
  WriterTableLevel& level = book.Levels[book.TableDepth];
  if (IsTableBegin(signature)) return TakeTableBegin(writer, copy);
  if (IsTableCell(signature)) return TakeTableCell(writer, copy);
  if (IsTableEnd(signature)) return TakeTableEnd(writer);
  if (signature == kLayoutBegin) {
    if (level.InTable)
      return StructureError(writer,
                            "LARIM: Layout region cannot be inside table.  Operation failed!");
    return NOERROR;
  }
  STATUS status = NOERROR;
  if (signature == kParagraph) {
    book.AfterTableEnd = 0;
  } else if (signature == kPabDefinition) {
    TakePabDefinition(writer, copy, length);
  } else if (signature == kPabReference) {
    status = TakePabReference(writer, copy);
  } else if (IsTrackedHotspotBegin(signature)) {
    status = TakeHotspotBegin(writer, signature, copy);
  } else if (IsHotspotEndSig(signature)) {
    book.FileHotspotOpen = book.V4FileHotspotOpen = book.NonNestableRegion = 0;
    book.PopupHotspotOpen = book.HotspotOpen = 0;
  } else if (IsResourceLink(signature)) {
    WORD kind = Get16(copy + 8);
    if (kind == 1 || kind == 2) book.NonNestableRegion = 1;
  } else if (signature == kHtmlBegin) {
    book.InHtml = 1;
  } else if (signature == kHtmlEnd) {
    book.InHtml = 0;
  }
  if (status != NOERROR) return status;
  if (level.InTable && level.AwaitingFirstCell && signature != kTableBeginExtension)
    return StructureError(writer, "LARIM: Invalid table format.  Operation failed!");
  return NOERROR;
}

// What the last record written says about text.
void NoteTextState(RecordWriterState* writer, const BYTE* copy, WORD signature, DWORD length) {
  WriterBook& book = writer->Book;
  WORD enclosed = IsBeginOrEnd(signature) ? Get16(copy + 4) : 0;
  if (signature == kText) {
    if (length > 8) {
      book.LastTextState = kLastTextWithText;
      return;
    }
    book.LastTextState = kLastTextEmpty;
    if (book.InsideTextBegin) writer->Item->State->EmptyTextInBegin = 1;
    return;
  }
  if (signature == kEnd && enclosed == kText) {
    book.LastTextState = kLastTextEnd;
    book.InsideTextBegin = 0;
    return;
  }
  if (signature == kBegin && enclosed == kText) {
    book.InsideTextBegin = 1;
    return;
  }
  book.LastTextState = kLastTextOther;
  if (IsTableEnd(signature) && book.TableDepth > 0) {
    std::memset(book.Levels[book.TableDepth].ColumnPabDefs, 0,
                sizeof book.Levels[book.TableDepth].ColumnPabDefs);
    --book.TableDepth;
  }
}

// Records dropped before anything is checked (0, nothing written).
bool DroppedEarly(RecordWriterState* writer, const BYTE* copy, WORD signature, DWORD length) {
  WriterBook& book = writer->Book;
  const RTItemState* state = writer->Item->State;
  if (signature == kText && length == 8 && book.LastTextState == kLastTextEmpty) return true;
  if (signature == kHideRegion && state->DropFF68) return true;
  if (state->ImageData) {
    if (signature == kText || signature == kPabDefinition || signature == kPabReference ||
        signature == kTextEffect)
      return true;
    if (IsBeginOrEnd(signature) && Get16(copy + 4) == kText) return true;
  }
  return false;
}

// Two paragraph references in a row leave one node, carrying the id the
// second was given.
bool MergedReference(RecordWriterState* writer, const BYTE* copy) {
  ItemRecords* list = writer->Item->State->OutputRecords;
  if (!list) return false;
  if (writer->Book.MarkExistingRecords)
    for (RecordNode* n = list->FirstNode; n; n = n->Next) n->Flags |= kNodeMarked;
  RecordNode* tail = ListTail(list);
  if (!tail || tail->Signature != kPabReference || tail->Length < 4) return false;
  Put16(tail->Data + 2, Get16(copy + 2));
  return true;
}

STATUS CheckSegment(RecordWriterState* writer, DWORD length) {
  if (!writer->SegmentStart) return WriterNewSegment(writer);
  std::uint64_t used = static_cast<std::uint64_t>(writer->WritePosition - writer->SegmentStart);
  DWORD room = writer->SegmentCapacity - kSegmentReserve;  // unsigned, as the segments count
  if (used + length <= room) return NOERROR;
  STATUS status = WriterCloseSegment(writer);
  if (status != NOERROR) return status;
  return WriterNewSegment(writer);
}

STATUS WriteFixed(const BYTE* record, DWORD length, RecordWriterState* writer) {
  return WriteCDRecord(record, record[0], length, writer);
}

}  // namespace

STATUS WriteCDRecord(const void* record, WORD signature, DWORD length, RecordWriterState* writer) {
  if (!record || !writer || !writer->Session || !writer->Item) return nnstatus::kMissingArgument;
  if (writer->Book.ImportList)
    return AppendOutputRecord(record, signature, length, writer->Book.ImportList);
  if (length > kMaxWriterRecord)
    return StructureError(writer, "LARIM: Record too large.  Operation failed!");
  if (length < HeaderSize(signature)) {
    AddInLogMessageText("Record writer: record 0x%04X of %lu bytes is shorter than its header",
                        nnstatus::kGeneralFailure, signature, static_cast<unsigned long>(length));
    return nnstatus::kGeneralFailure;
  }
  BYTE* copy = writer->Session->Globals->RecordWriterArea;
  std::memcpy(copy, record, length);
  if (length < kFixedFieldSpan) std::memset(copy + length, 0, kFixedFieldSpan - length);
  // Table begins, cells and references are written at exactly their fixed
  // size, as the bookkeeping below sets their length bytes: a shorter one is
  // padded with zeros rather than left claiming the bytes of the records
  // after it, a longer one loses its extra bytes rather than leaving them as
  // a record of no signature after it.
  if (IsTableBegin(signature)) length = 14;
  if (IsTableCell(signature)) length = 18;
  if (signature == kPabReference) length = 4;

  WriterBook& book = writer->Book;
  if (IsTableBegin(signature) && book.TableDepth < kWriterMaxTableDepth) ++book.TableDepth;
  if (DroppedEarly(writer, copy, signature, length)) return NOERROR;
  if (signature == kPabReference && MergedReference(writer, copy)) return NOERROR;

  STATUS status = CheckSegment(writer, length);
  if (status != NOERROR) return status;
  status = TakeRecord(writer, copy, signature, length);
  if (status != NOERROR) return status;
  NoteTextState(writer, copy, signature, length);
  // No merging of text records here: the chunk operations merge in a pass of
  // their own.
  writer->Item->AutoMergeText = 0;
  return AppendNode(writer, copy, signature, length);
}

STATUS WriteBeginRecord(WORD enclosed, WORD version, RecordWriterState* writer) {
  BYTE r[6] = {static_cast<BYTE>(kBegin), 6};
  Put16(r + 2, version);
  Put16(r + 4, enclosed);
  return WriteFixed(r, sizeof r, writer);
}

STATUS WriteEndRecord(WORD enclosed, WORD version, RecordWriterState* writer) {
  BYTE r[6] = {static_cast<BYTE>(kEnd), 6};
  Put16(r + 2, version);
  Put16(r + 4, enclosed);
  return WriteFixed(r, sizeof r, writer);
}

STATUS WriteColorRecord(WORD signature, DWORD colour, WORD flags, RecordWriterState* writer) {
  BYTE r[8] = {static_cast<BYTE>(signature), 8};
  Put16(r + 2, static_cast<WORD>(flags | 0x0001));
  r[4] = static_cast<BYTE>(colour);
  r[5] = static_cast<BYTE>(colour >> 8);
  r[6] = static_cast<BYTE>(colour >> 16);
  return WriteCDRecord(r, signature, sizeof r, writer);
}

STATUS WriteTextRecord(const char* text, WORD count, const void* header,
                       RecordWriterState* writer) {
  if (!writer || !writer->Session) return nnstatus::kMissingArgument;
  DWORD length = static_cast<DWORD>(count) + 8;
  if (length > kMaxWriterRecord)
    return StructureError(writer, "LARIM: Record too large.  Operation failed!");
  auto* r = static_cast<BYTE*>(NurvoAlloc(writer->Session, __LINE__, kSourceName, length, 1));
  if (!r) return nnstatus::kNoMemory;
  if (header)
    std::memcpy(r, header, 8);
  else
    Put32(r + 4, MakeFontId(1, 0, 0, 10));
  Put16(r, kText);
  Put16(r + 2, static_cast<WORD>(length));
  if (count && text) std::memcpy(r + 8, text, count);
  STATUS status = WriteCDRecord(r, kText, length, writer);
  NurvoDealloc(writer->Session, r);
  return status;
}

STATUS WriteTabLabelRecord(WORD flags, const char* label, WORD length, RecordWriterState* writer) {
  BYTE r[140] = {};
  Put16(r, kTableLabel);
  Put16(r + 2, sizeof r);
  WORD n = label ? std::min<WORD>(length, 127) : 0;
  if (n) std::memcpy(r + 4, label, n);
  Put16(r + 138, flags);
  return WriteCDRecord(r, kTableLabel, sizeof r, writer);
}

STATUS WriteTwoValueRecord(WORD signature, DWORD value1, DWORD value2, RecordWriterState* writer) {
  BYTE r[20] = {static_cast<BYTE>(signature), 20};
  Put16(r + 2, 2);
  Put16(r + 4, 0x83);
  Put32(r + 12, value1);
  Put32(r + 16, value2);
  return WriteCDRecord(r, signature, sizeof r, writer);
}

namespace {

bool IsTextOrEnd(const PendingRecord* r) { return r->Signature == kText || r->Signature == kEnd; }

STATUS WritePending(const PendingRecord* r, RecordWriterState* writer) {
  return WriteCDRecord(r->Data, r->Signature, r->Length, writer);
}

// The shared walk of the two pending writers; text null: the list's own
// text record is written at the stop.
STATUS WriteAroundText(const char* text, WORD count, const void* header, bool newText,
                       const PendingRecord* pending, RecordWriterState* writer) {
  STATUS status = NOERROR;
  bool wroteBegin = false;
  const PendingRecord* r = pending;
  for (; r && !IsTextOrEnd(r); r = r->Next) {
    if (r->Signature == kBegin) wroteBegin = true;
    status = WritePending(r, writer);
  }
  if (!r) return status;
  status = newText ? WriteTextRecord(text, count, header, writer) : WritePending(r, writer);
  if (!wroteBegin || r->Signature != kText) return status;
  for (const PendingRecord* q = r->Next; q; q = q->Next) {
    if (q->Signature == kText) continue;
    status = WritePending(q, writer);
    if (q->Signature == kEnd) break;
  }
  return status;
}

}  // namespace

STATUS FlushPendingRecords(const PendingRecord* pending, RecordWriterState* writer) {
  return WriteAroundText(nullptr, 0, nullptr, false, pending, writer);
}

STATUS WriteTextWithPendingRecords(const char* text, WORD count, const void* header,
                                   const PendingRecord* pending, RecordWriterState* writer) {
  return WriteAroundText(text, count, header, true, pending, writer);
}

STATUS QueuePendingPabDefinition(LSXLsiSession* session, const void* record, DWORD length) {
  if (!session || !record || length < 6 || length > kMaxWriterRecord)
    return nnstatus::kMissingArgument;
  SessionGlobals* globals = session->Globals;
  if (globals->PendingPabDefCount >= kMaxPendingPabDefs) return nnstatus::kStructureError;
  auto* copy = static_cast<BYTE*>(NurvoAlloc(session, __LINE__, kSourceName, Even(length), 1));
  if (!copy) return nnstatus::kNoMemory;
  std::memcpy(copy, record, length);
  Put16(copy, kPabDefinition);
  Put16(copy + 2, static_cast<WORD>(length));
  globals->PendingPabDefs[globals->PendingPabDefCount++] = copy;
  return NOERROR;
}

void ClearPendingPabDefinitions(LSXLsiSession* session) {
  SessionGlobals* globals = session->Globals;
  for (DWORD i = 0; i < globals->PendingPabDefCount; ++i) {
    NurvoDealloc(session, globals->PendingPabDefs[i]);
    globals->PendingPabDefs[i] = nullptr;
  }
  globals->PendingPabDefCount = 0;
}

WORD LastWrittenSignature() { return gLastSignature; }
