// What the record list needs of the rich-text item it reads for or saves
// from. The item sits a level above the records, so the record list never
// calls it directly: the item stores these calls when one is made
// (StoreRecordItemCalls), and the record list reaches the item through them.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"

class LSXLsiSession;
class NurvoRTItem;
struct ItemRecords;

// The item's binding as the record list uses it.
struct RecordItemFacts {
  LSXLsiSession* Session;
  NOTEHANDLE NoteHandle;
  NOTEID NoteId;
  const char* ItemName;         // the item's own name, "" when none is kept
  bool MimeContainer;           // the item's container type is MIME
  const CDTEXT* DefaultText;    // the record a plain-text item's text goes in
  ItemRecords** OutputRecords;  // where the record writer's segments collect
};

struct RecordItemCalls {
  void (*Facts)(NurvoRTItem* item, RecordItemFacts* facts);
  // Prints the HTML body a MIME part gets from the list's parsed document
  // (lexer and root as the list keeps them), for the part's headers: the
  // body bytes, in the part's charset and transfer encoding, into out. 0
  // with *written set, or *printed false when the document has nothing to
  // print; 268 when it does not fit capacity, 263 when printing failed.
  STATUS (*PrintHtmlBody)(NurvoRTItem* item, void* lexer, void* root, const char* headers, DWORD headersLength,
                          BYTE* out, DWORD capacity, DWORD* written, bool* printed);
};

// Stores the item's calls for the whole process (the same calls each time).
void StoreRecordItemCalls(const RecordItemCalls* calls);
// The stored calls, or null when no item was ever made.
const RecordItemCalls* StoredRecordItemCalls();
// The item's facts through the stored calls; false (and a log line) when
// no calls are stored.
bool ReadRecordItemFacts(NurvoRTItem* item, RecordItemFacts* facts);
