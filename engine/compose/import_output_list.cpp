// The import output list of an HTML import and its four append operations.
// Records are host form, header included:
//   BEGIN/END  221/222, length 6; version at 2, enclosed signature at 4
//   text       0xFF85 (0xFFE4 right to left), length count + 8; font id at
//              4 (face, attributes, colour, size), then the characters
#include "compose/import_output_list.h"
#include "records/host_bytes.h"

#include "nnotes/cdrecords.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "records/record_list.h"

#include <cstring>

namespace {

// Builds the doubly linked list of output records for an HTML import. The append operations make a
// node and hand it to Insert, which links it after the cursor when one is set and at the end
// otherwise, and notes it as the last one written. The list owns its nodes: RemoveOutputRecord
// frees one of them, FreeImportOutputList the whole chain, and both reset the list's pointers so
// that none is left on a freed node.
constexpr const char kSourceName[] = "html";

DWORD Even(DWORD n) { return n + (n & 1); }

using hostbytes::Put16;
using hostbytes::Put32;

STATUS OutOfMemory(int line) {
  AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, line, kSourceName);
  return nnstatus::kNoMemory;
}

// A node for a data block of length bytes (rounded up to even) holding the
// record's bytes, zeros without a record; null when memory runs out.
RecordNode* NewNode(const ImportOutputList* list, WORD signature, DWORD length,
                    const void* record) {
  // An odd record keeps its true length in a block one byte longer: 11 bytes give length 11 and a
  // block of 12.
  return NewRecordNode(list->Session, signature, length, record, record ? length : 0,
                       Even(length));
}

// The cursor moves on to the new node, so a run of appends keeps its order: with the cursor on A
// in A, B, appending X and then Y gives A, X, Y, B.
void Insert(ImportOutputList* list, RecordNode* node) {
  if (list->Cursor) {
    RecordNode* cursor = list->Cursor;
    node->Next = cursor->Next;
    node->Prev = cursor;
    if (cursor->Next) cursor->Next->Prev = node;
    cursor->Next = node;
    list->Cursor = node;
    // A cursor may be set while no tail is recorded; both ends are then found by walking from the
    // new node.
    if (!list->Tail) {
      list->Tail = node;
      list->First = node;
      while (list->First->Prev) list->First = list->First->Prev;
    }
    while (list->Tail->Next) list->Tail = list->Tail->Next;
  } else if (!list->First) {
    list->First = node;
    list->Tail = node;
  } else {
    RecordNode* tail = list->Tail ? list->Tail : list->First;
    while (tail->Next) tail = tail->Next;
    tail->Next = node;
    node->Prev = tail;
    list->Tail = node;
  }
  list->LastWritten = node;
}

STATUS AppendBeginOrEnd(BYTE signature, WORD enclosed, WORD version, ImportOutputList* list) {
  BYTE r[6] = {signature, 6};
  Put16(r + 2, version);
  Put16(r + 4, enclosed);
  return AppendOutputRecord(r, signature, sizeof r, list);
}

}  // namespace

STATUS AppendOutputRecord(const void* record, WORD signature, DWORD length,
                          ImportOutputList* list) {
  if (!record || !list) return nnstatus::kMissingArgument;
  // The node holds its own copy of the bytes, so a caller may pass a local array, as
  // AppendBeginOrEnd does.
  RecordNode* node = NewNode(list, signature, length, record);
  if (!node) return OutOfMemory(__LINE__);
  Insert(list, node);
  return NOERROR;
}

STATUS AppendBeginRecord(WORD enclosed, WORD version, ImportOutputList* list) {
  return AppendBeginOrEnd(221, enclosed, version, list);
}

STATUS AppendEndRecord(WORD enclosed, WORD version, ImportOutputList* list) {
  return AppendBeginOrEnd(222, enclosed, version, list);
}

STATUS AppendOutputText(const char* text, WORD count, const void* header, ImportOutputList* list) {
  if (!list) return nnstatus::kMissingArgument;
  list->TextCount += static_cast<DWORD>(count) + 20;
  WORD signature = list->RightToLeft ? 0xFFE4 : SIG_CD_TEXT;
  // Header and font id take 8 bytes, so 65527 characters are the most that fit the WORD length:
  // 65527 + 8 = 65535.
  DWORD length = static_cast<DWORD>(count) + 8;
  if (length > 0xFFFF) {
    AddInLogMessageText("HTML import: text run of %u bytes is too long for one record",
                        nnstatus::kGeneralFailure, static_cast<unsigned>(count));
    return NOERROR;
  }
  RecordNode* node = NewNode(list, signature, length, nullptr);
  if (!node) {
    OutOfMemory(__LINE__);
    return NOERROR;
  }
  Put16(node->Data, signature);
  Put16(node->Data + 2, static_cast<WORD>(length));
  // header is read as a text record, with its font id at offset 4; without one the list's base
  // size is used with face 1.
  if (header)
    std::memcpy(node->Data + 4, static_cast<const BYTE*>(header) + 4, 4);
  else
    Put32(node->Data + 4, MakeFontId(1, 0, 0, list->BasePointSize));
  if (count && text) std::memcpy(node->Data + 8, text, count);
  Insert(list, node);
  return NOERROR;
}

void FreeImportOutputList(ImportOutputList* list) {
  if (!list) return;
  RecordNode* node = list->First;
  while (node && node->Prev) node = node->Prev;
  while (node) {
    RecordNode* next = node->Next;
    FreeRecordNode(node);
    node = next;
  }
  // With all four cleared the list can be filled again; the structure itself is not freed.
  list->Cursor = list->Tail = list->First = list->LastWritten = nullptr;
}

// Returns the following node so that a loop can go on. The cursor steps back: when it is on B in
// A, B, C, removing B leaves it on A, and the next append lands between A and C.
RecordNode* RemoveOutputRecord(ImportOutputList* list, RecordNode* node) {
  if (!list || !node) return nullptr;
  RecordNode* prev = node->Prev;
  RecordNode* next = node->Next;
  if (prev) prev->Next = next;
  if (next) next->Prev = prev;
  if (list->First == node) list->First = next;
  if (list->Tail == node) list->Tail = prev;
  if (list->Cursor == node) list->Cursor = prev;
  if (list->LastWritten == node) list->LastWritten = prev;
  FreeRecordNode(node);
  return next;
}
