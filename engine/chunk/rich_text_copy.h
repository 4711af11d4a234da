// The copy of a whole rich-text item into an item of another open note (or
// another item of its own note), record by record: NurvoRTItem::CopyBackend
// drives CopyItemRecords, whose per-record routine CopyRecordWithObjects
// writes each record to the target, follows each link record that numbers
// an entry of the source note's link tables with a self-contained one, and
// copies the files that attachment hotspots and embedded objects name into
// the target note.
#pragma once

#include "nnotes/global.h"

#include <map>
#include <string>
#include <vector>

class AttachmentCopier;
class LSXLsiSession;
class NurvoRTItem;

// The state of one copy.
struct CopyContext {
  LSXLsiSession* Session;
  NurvoRTItem* Source;
  NurvoRTItem* Target;
  int SameNote;         // source and target are one note: no files copied
  DWORD RecordCount;    // records copied so far
  STATUS ErrorNumber;   // 20021 after a failed allocation
  struct RecordWriterState* Writer;
  AttachmentCopier* Files;  // into the target's note
  std::map<std::string, std::string> CopiedFiles;  // source name -> name in the target
  std::vector<std::string> Attached;               // files this copy added to the target
};

// Copies every item of source's name in its note into the target item's
// note (replacing the target item's values) and commits it. 0; 257 with
// source's ErrorNumber 20026 for an item that is not rich text; else the
// writer's or the commit's status. A failed copy leaves the target item as
// it was and detaches the files it attached.
STATUS CopyItemRecords(NurvoRTItem* source, NurvoRTItem* target, int sameNote, int reserved);

// One record (canonical form, as the item stores it) of the enumeration;
// context is a CopyContext. 0 or the failure that ends the copy.
STATUS CopyRecordWithObjects(char* record, WORD signature, DWORD length, void* context);
