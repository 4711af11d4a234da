/*
 * Empties a linked queue into the output: each node goes to WriteCDRecord and is freed right
 * after, whatever the status, so a refused record leaves no node behind.
 */
#include "htmlimport/import_replay.h"

#include "NurvoRTItem.h"
#include "compose/import_output_list.h"
#include "compose/record_writer.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "records/record_list.h"

STATUS ReplayImportOutputList(ImportOutputList* list, RecordWriterState* writer, DWORD markFirst) {
  if (list == nullptr || writer == nullptr || writer->Item == nullptr) return nnstatus::kMissingArgument;
  // Records written now go to the item, not back into the list.
  if (writer->Book.ImportList == list) writer->Book.ImportList = nullptr;
  NurvoRTItem* item = writer->Item;
  const WORD autoMerge = item->AutoMergeText;
  item->AutoMergeText = 0;
  writer->Book.MarkExistingRecords = markFirst != 0 ? 1 : 0;

  // First may stand inside the chain; the walk back over Prev finds the real head, or earlier
  // records would be neither written nor freed.
  RecordNode* node = list->First;
  while (node != nullptr && node->Prev != nullptr) node = node->Prev;
  STATUS first = NOERROR;
  unsigned long refused = 0;
  unsigned long written = 0;
  while (node != nullptr) {
    // Taken before FreeRecordNode, which ends the node's life and its link.
    RecordNode* next = node->Next;
    // The node's length is the record's own: an odd text stays odd.
    const STATUS status = WriteCDRecord(node->Data, node->Signature, node->Length, writer);
    // Cleared after one write, accepted or refused, so that no later record marks again.
    writer->Book.MarkExistingRecords = 0;
    if (status != NOERROR) {
      if (first == NOERROR) first = status;
      ++refused;
    } else {
      ++written;
    }
    FreeRecordNode(node);
    node = next;
  }
  list->Cursor = list->Tail = list->First = list->LastWritten = nullptr;
  writer->Book.MarkExistingRecords = 0;
  item->AutoMergeText = autoMerge;
  if (refused != 0) {
    AddInLogMessageText("HTML import: %lu of %lu converted records were refused", first, refused, refused + written);
  }
  return first;
}
