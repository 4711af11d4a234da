// The import output list: the records an HTML import collects before they
// are replayed through the record writer. A doubly linked list of record
// nodes with an insertion cursor, so that the tree walker can go back and
// put records inside a table skeleton or a section written earlier.
//
// Insertion rule of every append: with the cursor set, the new node goes
// right after the cursor and the cursor moves to it (records written in a
// row keep their order); with the cursor null, the node goes after the
// tail. Last written is always the new node.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;
struct RecordNode;

struct ImportOutputList {
  RecordNode* Cursor;  // null: append at the end
  RecordNode* Tail;
  RecordNode* First;
  RecordNode* LastWritten;  // the node appended most recently, wherever it went
  DWORD TextCount;          // text bytes since the last paragraph break, +20 a text record
  DWORD RightToLeft;        // 1: text records are written as 0xFFE4
  BYTE BasePointSize;       // point size of the default font
  LSXLsiSession* Session;   // whose pool the nodes come from; null: the C library's heap
};

// Copies the record into a new node (data block of the length rounded up to
// even, pad byte zero, flags 2) and inserts it. 0, or 263 (logged, list
// unchanged) when memory runs out.
STATUS AppendOutputRecord(const void* record, WORD signature, DWORD length, ImportOutputList* list);
// The 6-byte BEGIN {221, 6, version, enclosed} and END {222, ...} records.
STATUS AppendBeginRecord(WORD enclosed, WORD version, ImportOutputList* list);
STATUS AppendEndRecord(WORD enclosed, WORD version, ImportOutputList* list);
// A text record of count characters (signature by the right-to-left flag;
// font id from bytes 4-7 of header, else face 1, size BasePointSize). Adds
// count + 20 to the text count. Returns 0 even when memory ran out (the
// line is logged and the list left unchanged).
STATUS AppendOutputText(const char* text, WORD count, const void* header, ImportOutputList* list);
// Unlinks and frees every node; the list is empty afterwards.
void FreeImportOutputList(ImportOutputList* list);
// Unlinks node from the list and frees it. The cursor and the last-written
// pointer, when they named it, move to the node before it (a cursor on the
// first node becomes null: appends then go to the end); first and tail
// stay right. Returns the node that followed, or null.
RecordNode* RemoveOutputRecord(ImportOutputList* list, RecordNode* node);
