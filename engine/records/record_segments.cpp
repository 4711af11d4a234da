// Segments of the record writer: the output record list of an item is
// written into pool segments of 64382 bytes, each one piece of the list;
// the record writer appends records at the write position and opens the
// next segment before a record that would leave less than 16384 bytes.
#include "records/record_list.h"

#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "records/record_item.h"
#include "session/memory_pool.h"

namespace {
// Keeps the writer and the item's piece list in step. Opening a segment points both at the same
// pool memory and links a piece with a provisional length and record range; closing puts in the
// real figures. Close a segment before opening the next, because a new piece numbers its records
// from the previous piece's last one.
constexpr const char kTag[] = "rtproc4";
}  // namespace

STATUS WriterNewSegment(RecordWriterState* writer) {
  writer->SegmentCapacity = kWriterSegmentSize;
  RecordItemFacts item;
  if (!ReadRecordItemFacts(writer->Item, &item) || !item.OutputRecords)
    return nnstatus::kGeneralFailure;
  LSXLsiSession* session = writer->Session;
  ItemRecords*& list = *item.OutputRecords;
  // The list is created with the item's first segment and stored through the item's own pointer,
  // so later segments extend it.
  if (!list) {
    list = static_cast<ItemRecords*>(NurvoAlloc(session, __LINE__, kTag, sizeof(ItemRecords), 1));
    if (!list) return nnstatus::kNoMemory;
    list->NoteHandle = item.NoteHandle;
    list->ItemName = item.ItemName;
    list->WriterFlag = 1;
  }
  auto* segment = static_cast<BYTE*>(NurvoAlloc(session, __LINE__, kTag, kWriterSegmentSize, 0));
  if (!segment) return nnstatus::kNoMemory;
  list->ReadPosition = segment;
  list->StartBuffer = segment;
  list->ValueLength = kWriterSegmentSize;
  writer->SegmentStart = segment;
  writer->WritePosition = segment;
  writer->LastTextPosition = nullptr;

  auto* piece = static_cast<ItemPiece*>(NurvoAlloc(session, __LINE__, kTag, sizeof(ItemPiece), 1));
  if (!piece) return nnstatus::kNoMemory;
  ItemPiece* previous = list->CurrentPiece;
  if (previous) {
    piece->PieceNumber = static_cast<WORD>(previous->PieceNumber + 1);
    // If the closed previous piece ends at record 40, this one starts at 41, and its last record
    // also reads 41 until the close.
    piece->FirstRecord = previous->LastRecord + 1;
    piece->LastRecord = previous->LastRecord + 1;
    previous->Next = piece;
  } else {
    piece->FirstRecord = 1;
    piece->LastRecord = 1;
    list->FirstPiece = piece;
  }
  piece->Buffer = segment;
  piece->StartBuffer = segment;
  piece->Length = kWriterSegmentSize;
  list->CurrentPiece = piece;
  return NOERROR;
}

STATUS WriterCloseSegment(RecordWriterState* writer) {
  RecordItemFacts item;
  if (!ReadRecordItemFacts(writer->Item, &item) || !item.OutputRecords) return NOERROR;
  ItemRecords* list = *item.OutputRecords;
  if (!list || !list->CurrentPiece) return NOERROR;
  // Cuts the length from full capacity to the bytes written, so a write position 500 bytes past
  // the start gives 500.
  list->CurrentPiece->Length = static_cast<DWORD>(writer->WritePosition - writer->SegmentStart);
  if (list->LastNode) list->CurrentPiece->LastRecord = list->LastNode->Number;
  return NOERROR;
}

// Handles below firstIndex are not freed, but the count still drops to zero.
STATUS ReleaseWriterHandles(RecordWriterState* writer, WORD firstIndex) {
  for (WORD i = firstIndex; writer->Handles && i < writer->HandleCount; ++i) {
    if (writer->Handles[i] != NULLHANDLE) OSMemFree(writer->Handles[i]);
    writer->Handles[i] = NULLHANDLE;
  }
  writer->HandleCount = 0;
  if (writer->LockedBuffer != NULLHANDLE) {
    // A Notes memory object must be unlocked before it is freed.
    OSUnlockObject(writer->LockedBuffer);
    OSMemFree(writer->LockedBuffer);
    writer->LockedBuffer = NULLHANDLE;
  }
  return NOERROR;
}
