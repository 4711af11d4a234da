// The record list of a rich-text item: loading the item's pieces from the
// note into host-form record nodes with their side data, navigation, and
// freeing.
//
// A stored piece is an item value: the data-type word (1 rich text, 25 MIME
// part, other types read as text), then canonical records (packed,
// little-endian), each followed by one zero byte when its length is odd.
// Checks of each record against its piece, in order:
//   length above 65406 and within the piece   skipped, logged
//   length past the bytes left                 corrupt: ends the piece
//   length below its header                    invalid: ends the piece
//   length of 64383 to 65406                   cannot be converted: ends
//                                              the read (the item must not
//                                              be rewritten)
//   inner lengths past the end                 corrupt: ends the piece
#include "records/record_list.h"

#include "LSXLsiSession.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/nsfitem.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"
#include "records/canonical_form.h"
#include "records/record_header.h"
#include "records/record_item.h"
#include "records/signatures.h"
#include "session/lmbcs_output.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "session/pool_slices.h"
#include "session/session_globals.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char kTag[] = "rtproc4";
constexpr DWORD kSubjectMax = 100;  // bytes of the Subject a bad-record line shows
constexpr WORD kEntityWidth = 9;    // room counted for one "&#N;" reference
constexpr WORD kPairEntityWidth = 10;  // "&#N;" of a code point beyond U+FFFF (up to 1114111)

// State of one read (zero-filled).
struct ReaderState {
  LSXLsiSession* Session;
  NurvoRTItem* Item;
  RecordItemFacts Facts;
  DWORD RecordCount;
  DWORD EntityPass;
  ItemRecords* List;
  struct {
    RecordNode* Table;
    RecordNode* PreTable;
  } Tables[kTableStackDepth];
  int Depth;
  RecordNode* PreTable;  // most recent 0xFFFB not yet claimed by a table
  // CanonicalListSize of the current piece up to the last node read: the
  // type word and each record read from the piece, rounded up to even.
  DWORD PieceListSize;
  ConversionRowIndex Rows;  // where each record's conversion row is looked up
  bool BadRecords;       // a record was skipped or ended its piece
  bool Unconvertible;    // a record too long to convert ended the read
};

void StepLog(const char* text) {
  if (JournalDebugLevel > 2) AddInLogMessageText("%s", NOERROR, text);
}

DWORD Even(DWORD n) { return n + (n & 1); }

// The reader writes a node's first sixteen bytes as two words.
static_assert(offsetof(RecordNode, Signature) == 0 && offsetof(RecordNode, Length) == 4 &&
                  offsetof(RecordNode, Number) == 8 && offsetof(RecordNode, Flags) == 12 &&
                  offsetof(RecordNode, Origin) == 14 && sizeof(WORD) == 2 && sizeof(DWORD) == 4,
              "RecordNode's first sixteen bytes: signature, length, number, flags, origin");

// Where a node's own record copy lies: right after the node.
const BYTE* InlineData(const RecordNode* node) { return reinterpret_cast<const BYTE*>(node + 1); }

// One line for a bad stored record, with the note's Subject after it.
void ReportBadRecord(ReaderState* rs, const char* what, DWORD length) {
  const char* label = rs->Session ? rs->Session->ProductLabel : "";
  long last = rs->List->LastNode ? static_cast<long>(rs->List->LastNode->Number) : 0;
  AddInLogMessageText("%s: %s rich text record #%ld of length %ld in NoteID=%ld", nnstatus::kGeneralFailure, label,
                      what, last, static_cast<long>(length), static_cast<long>(rs->Facts.NoteId));
  char subject[kSubjectMax + 1] = {};
  NSFItemConvertToText(rs->List->NoteHandle, "Subject", subject, sizeof subject, ',');
  if (subject[0]) AddInLogMessageText("%s: [INF} Subject='%s'", NOERROR, label, subject);
  rs->BadRecords = true;
}

// A zero-filled block for side data of a node read, of the list's slabs.
inline void* NewReadSide(ReaderState* rs, DWORD size) {
  return PoolSliceAllocGrouped(rs->Session, __LINE__, kTag, &rs->List->Nodes, size, 1);
}

// Entity text of a text record: multi-byte characters of the platform set
// become "&#N;" with their Unicode value (one reference of the code point for
// a surrogate pair). Returns 0, or 263.
STATUS MakeEntityText(ReaderState* rs, RecordNode* node) {
  StepLog("SBR_1 - Step 11a");
  const DWORD fixed = 8;
  if (node->Length <= fixed) return NOERROR;
  const BYTE* text = node->Data + fixed;
  DWORD length = node->Length - fixed;
  NLS_PINFO lmbcs =
      rs->Session && rs->Session->Globals ? rs->Session->Globals->CharsetInfo : NLS_current_info();
  // Sizes are measured on a zero-padded copy of each character (a surrogate
  // pair is the longest), so that a lead byte at the end of the record never
  // reads past it.
  auto charSize = [&](DWORD at) -> DWORD {
    constexpr DWORD kLongest = 6;
    BYTE c[kLongest + 1] = {};
    DWORD n = length - at < kLongest ? length - at : kLongest;
    std::memcpy(c, text + at, n);
    WORD size = NLS_char_size(c, lmbcs);
    if (size == 0) size = 1;
    return size > n ? n : size;
  };
  DWORD counted = 0;
  for (DWORD at = 0; at < length;) {
    DWORD size = charSize(at);
    counted += size == 1 ? 1 : size > 3 ? kPairEntityWidth : kEntityWidth;
    at += size;
  }
  if (counted <= length) return NOERROR;
  StepLog("SBR_1 - Step 11b");
  auto* side = static_cast<EntityTextSide*>(NewReadSide(rs, sizeof(EntityTextSide)));
  char* out = static_cast<char*>(NewReadSide(rs, counted + 1));
  if (!side || !out) {
    PoolSliceFree(side);
    PoolSliceFree(out);
    AddInLogMessageText("Out of memory at CDR4270", nnstatus::kNoMemory);
    return nnstatus::kNoMemory;
  }
  NLS_PINFO unicode = nullptr;
  NLS_load_charset(NLS_CS_UNICODE, &unicode);
  DWORD written = 0;
  for (DWORD at = 0; at < length;) {
    DWORD size = charSize(at);
    if (size == 1) {
      out[written++] = static_cast<char>(text[at]);
      at += 1;
      continue;
    }
    BYTE ucs[4] = {};
    WORD ucsSize = sizeof ucs;
    const DWORD code = unicode && NLS_translate(text + at, static_cast<WORD>(size), ucs, &ucsSize,
                                                NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, unicode) == NOERROR
                           ? Utf16Value(ucs, ucsSize)
                           : kNoUtf16Value;
    if (code != kNoUtf16Value) {
      StepLog("SBR_1 - Step 11c");
      written += static_cast<DWORD>(
          std::snprintf(out + written, counted + 1 - written, "&#%u;", static_cast<unsigned>(code)));
    } else {
      std::memcpy(out + written, text + at, size);
      written += size;
    }
    at += size;
  }
  if (unicode) NLS_unload_charset(unicode);
  side->Text = out;
  side->Length = static_cast<WORD>(written);
  node->SideData = side;
  node->Flags |= kNodeOwnsSideText;
  return NOERROR;
}

template <typename T>
T* NewSide(ReaderState* rs, RecordNode* node) {
  auto* side = static_cast<T*>(NewReadSide(rs, sizeof(T)));
  node->SideData = side;
  return side;
}

STATUS OutOfMemory(const char* where) {
  AddInLogMessageText("Out of memory at %s", nnstatus::kNoMemory, where);
  return nnstatus::kNoMemory;
}

// What TrackRecord acts on (its cases below): text records when the read
// makes entity text, and the signatures of its other cases.
constexpr BYTE kTrackText = 1;
constexpr BYTE kTrackAlways = 2;
// Not TrackRecord's: in the reader's steps, every signature, for the log of
// each record.
constexpr BYTE kTrackLogged = 4;
BYTE TrackKind(WORD s) {
  switch (s) {
    case cdsig::kText:
      return kTrackText;
    case cdsig::kGraphic:
    case cdsig::kBitmapHeader:
    case cdsig::kTableCell:
    case cdsig::kNestedTableCell:
    case cdsig::kTableBegin:
    case cdsig::kNestedTableBegin:
    case cdsig::kTableEnd:
    case cdsig::kNestedTableEnd:
    case cdsig::kPreTableBegin:
      return kTrackAlways;
    default:
      return 0;
  }
}

// Side data and table tracking of a new node (one TrackKind names).
STATUS TrackRecord(ReaderState* rs, RecordNode* node, const BYTE* canonical) {
  const WORD s = node->Signature;
  switch (s) {
    case cdsig::kText:
      return rs->EntityPass ? MakeEntityText(rs, node) : NOERROR;
    case cdsig::kGraphic: {
      StepLog("SBR_1 - Step 15");
      auto* side = NewSide<GraphicSide>(rs, node);
      if (!side) return OutOfMemory("CDR4342");
      side->ListSize = rs->PieceListSize & 0xFFFF;
      side->PieceNumber = rs->List->CurrentPiece->PieceNumber;
      return NOERROR;
    }
    case cdsig::kBitmapHeader: {
      auto* side = NewSide<RecordOffsetSide>(rs, node);
      if (!side) return OutOfMemory("CDR4380");
      side->Offset = static_cast<DWORD>(canonical - rs->List->StartBuffer);
      side->PieceNumber = rs->List->CurrentPiece->PieceNumber;
      return NOERROR;
    }
    case cdsig::kTableCell:
    case cdsig::kNestedTableCell: {
      if (rs->Depth == 0) {
        if (s == cdsig::kNestedTableCell)
          node->Signature = cdsig::kTableCell;  // a nested cell outside any table
        return NOERROR;
      }
      auto& open = rs->Tables[rs->Depth - 1];
      auto* cell = NewSide<CellSide>(rs, node);
      if (!cell) return OutOfMemory("CDR4400");
      cell->PreTable = open.PreTable;
      cell->TableBegin = open.Table;
      // Row and column are the two bytes after the cell's 2-byte header.
      auto* table = static_cast<TableSide*>(open.Table->SideData);
      WORD row = node->Data[2];
      WORD column = node->Data[3];
      if (table->Columns < column + 1) table->Columns = static_cast<WORD>(column + 1);
      table->Rows = static_cast<WORD>(row + 1);
      return NOERROR;
    }
    case cdsig::kTableBegin:
    case cdsig::kNestedTableBegin: {
      auto* table = NewSide<TableSide>(rs, node);
      if (!table) return OutOfMemory("CDR4420");
      if (rs->Depth == kTableStackDepth) --rs->Depth;  // the top entry is replaced
      rs->Tables[rs->Depth].Table = node;
      rs->Tables[rs->Depth].PreTable = rs->PreTable;
      ++rs->Depth;
      rs->PreTable = nullptr;
      return NOERROR;
    }
    case cdsig::kTableEnd:
    case cdsig::kNestedTableEnd:
      if (rs->Depth > 0) {
        --rs->Depth;
        rs->Tables[rs->Depth].Table = nullptr;
        rs->Tables[rs->Depth].PreTable = nullptr;
        rs->PreTable = nullptr;
      }
      return NOERROR;
    case cdsig::kPreTableBegin:
      rs->PreTable = node;
      return NOERROR;
    default:
      return NOERROR;
  }
}

// Appends a node at the end of the list.
void LinkNode(ItemRecords* list, RecordNode* node) {
  RecordNode* last = list->LastNode;
  if (!last) {
    list->FirstNode = node;
    node->Number = 1;
  } else {
    last->Next = node;
    node->Prev = last;
    node->Number = last->Number + 1;
  }
  list->LastNode = node;
}

// A node's data holds at least the host fixed part of its record, also for
// a record shorter than it (its save reads the whole fixed part).
DWORD WithHostFixedPart(WORD signature, DWORD dataSize) {
  const RecordConversionRow* row = FindConversionRow(signature);
  return row && dataSize < row->host ? row->host : dataSize;
}

// Nodes made one by one (kNodeMadeAlone) and not yet freed, of the heap;
// those of a session's pool are counted in its slice store. While a
// session has none and the process none of the heap, a list of the session
// holds only the nodes read into it, and can give its slabs back whole.
std::atomic<unsigned long> gLooseHeapNodes{0};

// Counts a node made one by one in (step 1) or out (step -1).
void CountLooseNode(const RecordNode* node, int step) {
  LSXLsiSession* session = PoolSliceSession(node);
  if (session)
    session->Globals->Slices.LooseNodes += static_cast<DWORD>(step);
  else
    gLooseHeapNodes.fetch_add(static_cast<unsigned long>(step), std::memory_order_relaxed);
}

// A node with room for dataSize bytes of record after it, from the
// session's pool (the heap without a session), counted until freed;
// nothing filled in. Null when memory runs out. (The reader's nodes are
// slices of the list's slabs instead, back to back in list order, as the
// list's walks go.)
RecordNode* AllocateNode(LSXLsiSession* session, DWORD dataSize) {
  auto* node = static_cast<RecordNode*>(
      PoolSliceAlloc(session, __LINE__, kTag, sizeof(RecordNode) + dataSize, 0));
  if (!node) return nullptr;
  *node = RecordNode{};
  node->Flags = kNodeOwnsData;
  node->Origin = kNodeMadeAlone;
  node->Data = reinterpret_cast<BYTE*>(node + 1);
  CountLooseNode(node, 1);
  return node;
}

// What the reader needs of a signature, looked up once per record by the
// record's header (ReadSteps).
struct ReadStep {
  // Records of this length or more are copied as they stand: 0 for a
  // signature without a conversion row, the fixed part's size for a row of
  // the same bytes in both forms (the same size in both), else above any
  // length read.
  WORD CopiedFrom;
  BYTE Track;  // kTrack* bits
};
constexpr WORD kNeverCopied = 0xFFFF;
static_assert(kMaxConvertedRecord < kNeverCopied, "a record read is shorter than kNeverCopied");

// The place of a signature in the steps: its low byte, plus 0x100 for a
// word header's (0xFFxx). Every signature a header gives has one.
constexpr DWORD kReadStepCount = 0x200;
constexpr DWORD kLongestHeader = 6;
// The loop's one-comparison check lets through lengths up to the longest
// record converted; each of them must also be short enough to be read.
static_assert(kMaxConvertedRecord <= kMaxReadRecord, "a record converted is short enough to be read");
DWORD ReadStepIndex(WORD signature) { return signature & 0x1FFu; }

// The steps of every signature, built once.
struct ReadTables {
  ReadStep Steps[kReadStepCount];
  ReadTables() {
    const ConversionRowIndex rows = ConversionRows();
    for (DWORD i = 0; i < kReadStepCount; ++i) {
      const WORD signature = static_cast<WORD>(i < 0x100 ? i : 0xFF00 | (i & 0xFF));
      const RecordConversionRow* row = ConversionRowIn(rows, signature);
      const WORD copiedFrom = !row ? 0 : row->sameBytes ? row->canonical : kNeverCopied;
      // Every record takes the loop's second look when its steps are logged.
      Steps[i] = ReadStep{copiedFrom, static_cast<BYTE>(TrackKind(signature) | kTrackLogged)};
    }
  }
};
const ReadTables& TheReadTables() {
  static const ReadTables tables;
  return tables;
}

// Copies a record of length bytes (remaining of them in its piece) into the
// node's block just carved by the run: one of up to 32 bytes as 32 whole
// bytes when the piece and the slab hold them (the bytes past the block are
// the slab's, not yet carved), others as MoveRecordBytes does.
inline void CopyRecord(const PoolSliceRun* run, BYTE* data, const BYTE* record, DWORD length,
                       DWORD remaining) {
  constexpr DWORD kWhole = 32;
  if (length <= kWhole && remaining >= kWhole && PoolSliceRunRoom(run, kWhole))
    MoveShortBytes(data, record, kWhole);
  else
    MoveRecordBytes(data, record, length);
}

// The loop of ReadPieceRecords keeps its values in registers; its rare
// ways are calls out of line (below), which see the list's last node, and
// the piece's canonical size, as the loop left them.

// What the full checks of a record's header make of it.
enum class HeaderCheck { kSound, kSkipped, kEndsPiece };
struct CheckedHeader {
  HeaderCheck What;
  STATUS Result;   // the read's status when the piece ends
  bool Read;       // the header was read: Length and Signature hold it
  DWORD Length;
  WORD Signature;
  DWORD Skip;      // bytes the piece moves on by after a skipped record
};

// The checks of a record the loop's one comparison did not pass, in their
// order, each with its log line.
[[gnu::noinline]] CheckedHeader CheckHeaderInFull(ReaderState* rs, const BYTE* at,
                                                  DWORD remaining) {
  CheckedHeader c{HeaderCheck::kEndsPiece, NOERROR, false, 0, 0, 0};
  const DWORD header = RecordHeaderSize(static_cast<WORD>(at[0] | at[1] << 8));
  if (remaining < header) {
    ReportBadRecord(rs, "Corrupt", remaining);
    return c;
  }
  DWORD length = 0;
  WORD signature = 0;
  STATUS s = ReadRecordHeader(at, &length, &signature);
  if (s != NOERROR) {
    c.Result = s;
    return c;
  }
  c.Read = true;
  c.Length = length;
  c.Signature = signature;
  if (length > kMaxReadRecord && length <= remaining) {
    ReportBadRecord(rs, "Skipping oversized", length);
    c.What = HeaderCheck::kSkipped;
    c.Skip = Even(length) < remaining ? Even(length) : remaining;
    return c;
  }
  if (length > remaining) {
    ReportBadRecord(rs, "Corrupt", length);
    return c;
  }
  if (length < header) {
    ReportBadRecord(rs, "Invalid", length);
    return c;
  }
  if (length > kMaxConvertedRecord) {
    ReportBadRecord(rs, "Unconvertible", length);
    rs->Unconvertible = true;
    c.Result = nnstatus::kGeneralFailure;
    return c;
  }
  c.What = HeaderCheck::kSound;
  return c;
}

// A record converted into its node's data: its host length, or 0 when the
// conversion refuses it.
[[gnu::noinline]] DWORD ReadConverted(const RecordConversionRow* row, const BYTE* at,
                                      WORD signature, DWORD length, BYTE* data) {
  DWORD converted = length;
  return ConvertRowFromCanonical(row, at, signature, &converted, data) ? converted : 0;
}

// A node the pool had no memory for: 263, logged.
[[gnu::noinline]] STATUS NoMemoryForRecord(ReaderState* rs, DWORD block, DWORD number,
                                           WORD signature) {
  ++rs->RecordCount;
  AddInLogMessageText(
      "Out of memory allocating %ld bytes of record %ld of record type %d at %d in %s",
      nnstatus::kNoMemory, static_cast<long>(block - 1), static_cast<long>(number) + 1, signature,
      __LINE__, kTag);
  return nnstatus::kNoMemory;
}

// A record the conversion refused: its node, not linked, is freed, and the
// record logged as corrupt.
[[gnu::noinline]] void RefuseRecord(ReaderState* rs, RecordNode* node, BYTE* data, DWORD length) {
  *node = RecordNode{0, 0, 0, kNodeOwnsData, kNodeFromPool, data, nullptr, nullptr, nullptr};
  FreeRecordNode(node);
  ReportBadRecord(rs, "Corrupt", length);
}

// The second look at a node just linked (the step-8 debug line, then
// TrackRecord): 0, 257 when the piece ends on the record (logged as
// corrupt), or another status that ends the read.
[[gnu::noinline]] STATUS LookAgain(ReaderState* rs, RecordNode* node, const BYTE* at,
                                   DWORD length, DWORD converted) {
  if (JournalDebugLevel > 3) {
    AddInLogMessageText("SBR_1 - Step 8 #%ld Ctx_->record_->record_length=%ld record_length=%ld",
                        NOERROR, static_cast<long>(node->Number), static_cast<long>(length),
                        static_cast<long>(converted));
  }
  STATUS s = TrackRecord(rs, node, at);
  if (s == nnstatus::kGeneralFailure) ReportBadRecord(rs, "Corrupt", length);
  return s;
}

// Reads the records of the current piece. Returns 0 when the piece is done
// (or ended on a bad record), 546 for a zero header, or a status that ends
// the read. The read position, the bytes left and the last header read go
// back to the list when the piece's read stops, and so does the count of
// records read.
//
// Each record goes into a new node, converted straight into the node's
// copy: a record shorter than its fixed part keeps a block of the whole
// host fixed part (which its conversion fills), so readers of its fields
// stay inside it; a record the same bytes in both forms is copied as it
// stands. A record the conversion refuses is not added.
STATUS ReadPieceRecords(ReaderState* rs) {
  ItemRecords* list = rs->List;
  ItemPiece* piece = list->CurrentPiece;
  const ReadTables& tables = TheReadTables();
  const ConversionRowIndex rows = rs->Rows;
  // Which records take the loop's second look.
  const BYTE second = static_cast<BYTE>(kTrackAlways | (rs->EntityPass ? kTrackText : 0) |
                                        (JournalDebugLevel > 3 ? kTrackLogged : 0));
  const BYTE* at = list->ReadPosition;
  DWORD remaining = list->Remaining;
  // The last header read (the list's until one is read here).
  DWORD length = list->RecordLength;
  WORD signature = list->RecordSignature;
  RecordNode* last = list->LastNode;
  const DWORD numberBefore = last ? last->Number : 0;
  DWORD number = numberBefore;
  const DWORD countBefore = rs->RecordCount;
  // The piece's canonical size starts with its first record.
  if (piece->FirstRecord == 0) rs->PieceListSize = ODSLength(_WORD);
  DWORD listSize = rs->PieceListSize;
  PoolSliceRun run;
  PoolSliceRunBegin(&list->Nodes, &run);
  STATUS result = NOERROR;
  while (remaining >= 2) {
    // Most records pass every check at once: a whole header of a sound
    // length (a zero header ends the piece here as below).
    bool checked = false;
    if (remaining >= kLongestHeader) {
      const STATUS s = ReadRecordHeader(at, &length, &signature);
      if (s != NOERROR) {
        result = s;
        break;
      }
      const DWORD header = RecordHeaderSize(static_cast<WORD>(at[0] | at[1] << 8));
      const DWORD limit = remaining < kMaxConvertedRecord ? remaining : kMaxConvertedRecord;
      checked = length - header <= limit - header;
    }
    if (!checked) [[unlikely]] {
      PoolSliceRunEnd(&list->Nodes, &run);
      list->LastNode = last;
      const CheckedHeader c = CheckHeaderInFull(rs, at, remaining);
      if (c.Read) {
        length = c.Length;
        signature = c.Signature;
      }
      if (c.What == HeaderCheck::kSkipped) {
        at += c.Skip;
        remaining -= c.Skip;
        continue;
      }
      if (c.What == HeaderCheck::kEndsPiece) {
        result = c.Result;
        break;
      }
    }
    const ReadStep step = tables.Steps[ReadStepIndex(signature)];
    const DWORD stored = Even(length);  // the record's bytes in the piece, with its zero byte

    // The node, with room for the record's host form and its zero bytes.
    const bool asItStands = length >= step.CopiedFrom;
    const RecordConversionRow* row = nullptr;
    DWORD filled = length;
    if (!asItStands) {
      row = ConversionRowIn(rows, signature);
      const DWORD hostLength = HostLengthOfRow(row, length);
      filled = hostLength > row->host ? hostLength : row->host;
    }
    const DWORD block = Even(filled) + 1;
    auto* node = static_cast<RecordNode*>(PoolSliceRunCarve(
        rs->Session, __LINE__, kTag, &list->Nodes, &run, sizeof(RecordNode) + block));
    if (!node) [[unlikely]] {
      result = NoMemoryForRecord(rs, block, number, signature);
      break;
    }
    // The node is filled in once its record is in place.
    BYTE* data = reinterpret_cast<BYTE*>(node + 1);
    DWORD converted = length;
    if (asItStands) {
      CopyRecord(&run, data, at, length, remaining);
    } else {
      converted = ReadConverted(row, at, signature, length, data);
      if (converted == 0) [[unlikely]] {
        PoolSliceRunEnd(&list->Nodes, &run);
        list->LastNode = last;
        RefuseRecord(rs, node, data, length);
        break;
      }
    }
    // One or two zero bytes after the filled part, up to the block's end.
    data[filled] = 0;
    data[block - 1] = 0;
    // The node's first sixteen bytes as two words: signature and length,
    // then number, flags and origin.
    const std::uint64_t head = signature | std::uint64_t{converted} << 32;
    const std::uint64_t counts =
        ++number | std::uint64_t{kNodeOwnsData} << 32 | std::uint64_t{kNodeFromPool} << 48;
    std::memcpy(node, &head, sizeof head);
    std::memcpy(&node->Number, &counts, sizeof counts);
    node->Data = data;
    node->SideData = nullptr;
    node->Next = nullptr;
    node->Prev = last;
    if (last)
      last->Next = node;
    else
      list->FirstNode = node;
    last = node;
    // The stored length is the record's canonical length.
    listSize += stored;
    if (step.Track & second) [[unlikely]] {
      PoolSliceRunEnd(&list->Nodes, &run);
      list->LastNode = last;
      rs->PieceListSize = listSize;
      const STATUS s = LookAgain(rs, node, at, length, converted);
      PoolSliceRunBegin(&list->Nodes, &run);
      if (s != NOERROR) {
        if (s != nnstatus::kGeneralFailure) result = s;
        break;
      }
    }
    const DWORD skip = stored < remaining ? stored : remaining;
    at += skip;
    remaining -= skip;
  }
  PoolSliceRunEnd(&list->Nodes, &run);
  list->LastNode = last;
  list->RecordLength = length;
  list->RecordSignature = signature;
  rs->PieceListSize = listSize;
  list->ReadPosition = const_cast<BYTE*>(at);
  list->Remaining = remaining;
  // Node numbers of the piece: the records counted, linked or not.
  rs->RecordCount += number - numberBefore;
  if (rs->RecordCount != countBefore) {
    if (piece->FirstRecord == 0) piece->FirstRecord = countBefore + 1;
    piece->LastRecord = rs->RecordCount;
  }
  return result;
}

// A new pool piece for the current item value, chained after the current
// one. A piece kept (a MIME part, saved again as it was read) gets a copy
// of the value in a pool buffer, and the read position points at it.
// Otherwise the piece holds no buffer: the value stays locked, and the read
// position points into it, until ReleasePiece.
STATUS TakePiece(ReaderState* rs, bool keep, const char* noLock, const char* noBuffer,
                 const char* noPiece) {
  ItemRecords* list = rs->List;
  auto* value = static_cast<BYTE*>(OSLockBlock(list->ValueBlock));
  if (!value) {
    StepLog(noLock);
    return nnstatus::kNoMemory;
  }
  BYTE* buffer = nullptr;
  if (keep) {
    buffer = static_cast<BYTE*>(NurvoAlloc(rs->Session, __LINE__, kTag, list->ValueLength, 0));
    if (!buffer) {
      OSUnlockBlock(list->ValueBlock);
      StepLog(noBuffer);
      return nnstatus::kNoMemory;
    }
    std::memcpy(buffer, value, list->ValueLength);
    OSUnlockBlock(list->ValueBlock);
  }
  auto* piece =
      static_cast<ItemPiece*>(NurvoAlloc(rs->Session, __LINE__, kTag, sizeof(ItemPiece), 1));
  if (!piece) {
    if (buffer)
      NurvoDealloc(rs->Session, buffer);
    else
      OSUnlockBlock(list->ValueBlock);
    StepLog(noPiece);
    return nnstatus::kNoMemory;
  }
  piece->Buffer = buffer;
  piece->StartBuffer = buffer;
  piece->Length = list->ValueLength;
  if (list->CurrentPiece) {
    piece->PieceNumber = static_cast<WORD>(list->CurrentPiece->PieceNumber + 1);
    list->CurrentPiece->Next = piece;
  } else {
    list->FirstPiece = piece;
  }
  list->CurrentPiece = piece;
  BYTE* records = buffer ? buffer : value;
  list->StartBuffer = records;
  list->ReadPosition = records + 2;
  list->Remaining = list->ValueLength - 2;
  return NOERROR;
}

// Ends the read of a piece TakePiece took without a buffer: the value is
// unlocked, and the list keeps no pointer into it.
void ReleasePiece(ItemRecords* list) {
  if (list->CurrentPiece->Buffer) return;
  OSUnlockBlock(list->ValueBlock);
  list->StartBuffer = nullptr;
  list->ReadPosition = nullptr;
}

// A text (or other non-rich-text) item as one text record in the item's
// default font.
STATUS ReadTextItem(ReaderState* rs) {
  StepLog("SBR - Step 3");
  ItemRecords* list = rs->List;
  LSXLsiSession* session = rs->Session;
  WORD textLength = NSFItemConvertToText(list->NoteHandle, list->ItemName, session->ResultBuffer,
                                         LSXLsiSession::kResultBufferSize, ';');
  StepLog("SBR - Step 4");
  auto* piece = static_cast<ItemPiece*>(NurvoAlloc(session, __LINE__, kTag, sizeof(ItemPiece), 1));
  if (!piece) {
    StepLog("SBR - Out 2");
    return nnstatus::kNoMemory;
  }
  piece->Length = textLength + 8u;
  piece->FirstRecord = 1;
  piece->LastRecord = 1;
  list->FirstPiece = piece;
  list->CurrentPiece = piece;
  DWORD length = textLength + 8u;
  RecordNode* node = NewRecordNode(session, 0xFF85, length, nullptr, 0, Even(length) + 1);
  if (!node) return OutOfMemory("CDR4150");
  LinkNode(list, node);
  CDTEXT header{};
  if (rs->Facts.DefaultText) header = *rs->Facts.DefaultText;
  header.Header.Length = static_cast<WORD>(length);
  std::memcpy(node->Data, &header, 8);
  std::memcpy(node->Data + 8, session->ResultBuffer, textLength);
  StepLog("SBR - Out 3");
  return NOERROR;
}

void LogEnd(const ItemRecords* list) {
  if (JournalDebugLevel <= 2) return;
  AddInLogMessageText("SBR - Step 35 (Out): Remaining length=%ld record_length=%ld record_type=%ld",
                      NOERROR, static_cast<long>(list->Remaining),
                      static_cast<long>(list->RecordLength),
                      static_cast<long>(list->RecordSignature));
}

// The further items of the name, each a piece. MIME pieces are kept raw.
STATUS ReadFurtherPieces(ReaderState* rs, bool records) {
  ItemRecords* list = rs->List;
  for (;;) {
    list->PreviousItemBlock = list->ItemBlock;
    WORD type = 0;
    STATUS s = NSFItemInfoNext(list->NoteHandle, list->PreviousItemBlock, list->ItemName,
                               static_cast<WORD>(std::strlen(list->ItemName)), &list->ItemBlock,
                               &type, &list->ValueBlock, &list->ValueLength);
    if (s == nnstatus::kNotFound) return NOERROR;
    if (s != NOERROR) return s;
    s = TakePiece(rs, !records, "SBR - Out 7", "SBR - Out 8", "SBR - Out 9");
    if (s != NOERROR) return s;
    if (!records) continue;
    s = ReadPieceRecords(rs);
    ReleasePiece(list);
    if (s != NOERROR && s != nnstatus::kNotFound) return s;
  }
}

STATUS ReadRecords(NurvoRTItem* item, DWORD entityPass, ItemRecords* list, bool* unconvertible) {
  ReaderState rs{};
  if (!ReadRecordItemFacts(item, &rs.Facts)) return nnstatus::kGeneralFailure;
  rs.Session = rs.Facts.Session;
  rs.Item = item;
  rs.EntityPass = entityPass;
  rs.List = list;
  rs.Rows = ConversionRows();
  STATUS s =
      NSFItemInfo(list->NoteHandle, list->ItemName, static_cast<WORD>(std::strlen(list->ItemName)),
                  &list->ItemBlock, &list->DataType, &list->ValueBlock, &list->ValueLength);
  if (JournalDebugLevel > 2)
    AddInLogMessageText("SBR - Step 2: dwBodyValueLength=%ld", NOERROR,
                        static_cast<long>(s == NOERROR ? list->ValueLength : 0));
  if (s != NOERROR) {
    StepLog("SBR - Out");
    return NOERROR;
  }
  bool mime = list->DataType == TYPE_MIME_PART && rs.Facts.MimeContainer;
  if (!mime && list->DataType != TYPE_COMPOSITE) return ReadTextItem(&rs);
  StepLog(mime ? "SBR - Step 2a - Mime part in Mime field" : "SBR - Step 5 - rich text");
  if (list->ValueLength < 2) return NOERROR;
  s = TakePiece(&rs, mime, "SBR - Out 4", "SBR - Out 5", "SBR - Out 6");
  if (s != NOERROR) return s;
  if (!mime) {
    s = ReadPieceRecords(&rs);
    ReleasePiece(list);
  }
  if (s == NOERROR) s = ReadFurtherPieces(&rs, !mime);
  LogEnd(list);
  *unconvertible = rs.Unconvertible;
  if (s == NOERROR && rs.BadRecords) return nnstatus::kGeneralFailure;
  return s;
}

}  // namespace

STATUS ReadItemRecords(NurvoRTItem* item, DWORD entityPass, ItemRecords* list) {
  bool unconvertible = false;
  return ReadRecords(item, entityPass, list, &unconvertible);
}

ItemRecords* LoadItemRecords(NurvoRTItem* item, DWORD entityPass, ItemRecords* list,
                             NOTEHANDLE note, const char* itemName) {
  StepLog("SIAR - IN");
  RecordItemFacts facts;
  if (!ReadRecordItemFacts(item, &facts)) return nullptr;
  StepLog("SIAR - Step 1");
  if (note == NULLHANDLE) {
    note = facts.NoteHandle;
    if (note == NULLHANDLE) return nullptr;
    itemName = facts.ItemName;
  }
  if (!itemName || !itemName[0] || itemName[0] == '0') return nullptr;
  StepLog("SIAR - Step 2");
  bool made = false;
  if (!list) {
    list = static_cast<ItemRecords*>(
        NurvoAlloc(facts.Session, __LINE__, kTag, sizeof(ItemRecords), 1));
    if (!list) return nullptr;
    made = true;
  }
  StepLog("SIAR - Step 3");
  list->NoteHandle = note;
  list->ItemName = itemName;
  StepLog("SIAR - Step 4");
  bool unconvertible = false;
  ReadRecords(item, entityPass, list, &unconvertible);
  StepLog("SIAR - OUT");
  if (unconvertible) {
    // Part of the item could not be read: no list, so no pass rewrites it.
    FreeItemRecords(facts.Session, list);
    if (made) NurvoDealloc(facts.Session, list);
    return nullptr;
  }
  return list;
}

RecordNode* NewRecordNode(LSXLsiSession* session, WORD signature, DWORD length,
                          const void* record, DWORD copied, DWORD dataSize) {
  if (dataSize < 2) dataSize = 2;
  dataSize = WithHostFixedPart(signature, dataSize);
  if (!record || copied > dataSize) copied = record ? dataSize : 0;
  RecordNode* node = AllocateNode(session, dataSize);
  if (!node) return nullptr;
  if (copied) std::memcpy(node->Data, record, copied);
  std::memset(node->Data + copied, 0, dataSize - copied);
  node->Signature = signature;
  node->Length = length;
  return node;
}

BYTE* RenewRecordData(LSXLsiSession* session, RecordNode* node, DWORD dataSize, DWORD kept) {
  if (!node) return nullptr;
  dataSize = WithHostFixedPart(node->Signature, dataSize);
  auto* data = static_cast<BYTE*>(NewRecordSide(session, node, dataSize));
  if (!data) return nullptr;
  if (kept > dataSize) kept = dataSize;
  if (kept) std::memcpy(data, node->Data, kept);
  if ((node->Flags & kNodeOwnsData) && node->Data != InlineData(node))
    FreeRecordSide(node, node->Data);
  node->Data = data;
  node->Flags |= kNodeOwnsData;
  return data;
}

void* NewRecordSide(LSXLsiSession* session, const RecordNode* node, DWORD size) {
  if (node && node->Origin == kNodeFromHeap) return std::calloc(1, size);
  // The node's list no longer holds only its own slabs' memory.
  if (node && node->Origin == kNodeFromPool) PoolSliceMark(node);
  return PoolSliceAlloc(session, __LINE__, kTag, size, 1);
}

void FreeRecordSide(const RecordNode* node, void* side) {
  if (node && node->Origin == kNodeFromHeap)
    std::free(side);
  else
    PoolSliceFree(side);
}

namespace {

// How far ahead in memory the release of a list asks for its nodes.
constexpr DWORD kReleaseLookAhead = 2048;

// Pool slices of released nodes, freed together (PoolSliceFreeMany) when
// the batch is full and when the release ends.
struct ReleaseBatch {
  static constexpr DWORD kRoom = 256;
  DWORD Count = 0;
  void* Slices[kRoom];

  [[gnu::noinline]] void Flush() {
    PoolSliceFreeMany(Slices, Count);
    Count = 0;
  }
  void Add(void* slice) {
    if (Count == kRoom) Flush();
    Slices[Count++] = slice;
  }
};

// The memory of a node that is no longer linked: its side text, side data,
// a data block given later, then the node itself. Pool slices go to the
// batch in that order; nodes made elsewhere come whole from the heap.
[[gnu::noinline]] void ReleaseNodeAndParts(RecordNode* node, ReleaseBatch* batch) {
  void* side = node->SideData;
  void* text = side && (node->Flags & kNodeOwnsSideText)
                   ? static_cast<EntityTextSide*>(side)->Text
                   : nullptr;
  // A node's own record copy lies in the node's memory; a copy given later
  // comes from where the node's memory does.
  void* data =
      (node->Flags & kNodeOwnsData) && node->Data != InlineData(node) ? node->Data : nullptr;
  if (node->Origin == kNodeFromHeap) {
    std::free(text);
    std::free(side);
    std::free(data);
    std::free(node);
    return;
  }
  if (node->Origin == kNodeMadeAlone) CountLooseNode(node, -1);
  if (side) {
    if (text) batch->Add(text);
    batch->Add(side);
  }
  if (data) batch->Add(data);
  batch->Add(node);
}

// The same; most nodes are one pool slice holding their record.
inline void ReleaseNode(RecordNode* node, ReleaseBatch* batch) {
  if (node->Origin == kNodeFromPool && !node->SideData && node->Data == InlineData(node))
    batch->Add(node);
  else
    ReleaseNodeAndParts(node, batch);
}

}  // namespace

void FreeRecordNode(RecordNode* node) {
  if (!node) return;
  ReleaseBatch batch;
  ReleaseNode(node, &batch);
  batch.Flush();
}

RecordNode* NextRecord(ItemRecords* list, RecordNode* node) {
  if (!list) return nullptr;
  return node ? node->Next : list->FirstNode;
}

RecordNode* PrevRecord(ItemRecords* list, RecordNode* node) {
  if (!list || !node) return nullptr;
  return node->Prev;
}

DWORD CanonicalListSize(NurvoRTItem* item, ItemPiece* piece, RecordNode* node) {
  DWORD size = ODSLength(_WORD);
  for (RecordNode* n = node; n; n = n->Prev) {
    size += Even(CanonicalRecordLength(n->Signature, n->Length));
    if (!piece || n->Number <= piece->FirstRecord) break;
  }
  return size;
}

namespace {

// Whether every node of the list, with all its memory, lies in the list's
// slabs: the list's nodes were all read into it (none made one by one is
// alive in its session or the heap), and none was given memory since.
bool OnlyOwnSlabs(const ItemRecords* list) {
  const PoolSliceGroup& group = list->Nodes;
  return group.Slabs && !group.Outside && group.Store->LooseNodes == 0 &&
         gLooseHeapNodes.load(std::memory_order_relaxed) == 0 && !PoolSliceGroupMarked(&group);
}

}  // namespace

STATUS FreeItemRecordList(LSXLsiSession* session, ItemRecords* list) {
  if (!list) return NOERROR;
  if (!OnlyOwnSlabs(list)) {
    // The nodes go as FreeRecordNode frees each, their slices freed a batch
    // at a time (a loaded list's nodes lie back to back in a few slabs).
    ReleaseBatch batch;
    for (RecordNode* node = list->FirstNode; node;) {
      // A loaded list's next nodes follow this one in memory: their memory
      // is asked for well before the walk gets there.
      __builtin_prefetch(reinterpret_cast<const BYTE*>(node) + kReleaseLookAhead);
      RecordNode* next = node->Next;
      ReleaseNode(node, &batch);
      node = next;
    }
    batch.Flush();
  }
  // Every slice of the list's slabs goes with them, whether freed already or not.
  PoolSliceFreeGroup(&list->Nodes);
  list->FirstNode = nullptr;
  list->LastNode = nullptr;
  while (ItemPiece* piece = list->FirstPiece) {
    list->FirstPiece = piece->Next;
    BYTE* buffer = piece->Buffer ? piece->Buffer : piece->StartBuffer;
    if (buffer) {
      if (list->ReadPosition >= buffer && list->ReadPosition <= buffer + piece->Length)
        list->ReadPosition = nullptr;
      if (list->StartBuffer == buffer) list->StartBuffer = nullptr;
      NurvoDealloc(session, buffer);
    }
    NurvoDealloc(session, piece);
  }
  list->CurrentPiece = nullptr;
  return NOERROR;
}

STATUS FreeItemRecords(LSXLsiSession* session, ItemRecords* list) {
  if (!list) return NOERROR;
  FreeItemRecordList(session, list);
  if (list->StartBuffer) NurvoDealloc(session, list->StartBuffer);
  if (list->ReadPosition && list->ReadPosition != list->StartBuffer)
    NurvoDealloc(session, list->ReadPosition);
  list->StartBuffer = nullptr;
  list->ReadPosition = nullptr;
  return NOERROR;
}
