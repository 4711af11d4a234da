// One file attachment of a note as a conversion sees it: the attachments a
// MIME conversion lists into the item's state, which the HTML import marks
// when the converted HTML links to them.
#pragma once

#include "nnotes/global.h"

#include <cstring>

// Entries come from std::calloc and are freed by the caller
// (FreeAttachmentList, engine/mime/attachment_list.h).
struct AttachmentListEntry {
  char BaseName[256];           // with a variant: the name without a ".NNN" numbering
  char StoredName[256];         // the stored name (platform character set), cut to 255 bytes
  char ConvertedBaseName[256];  // with a variant: BaseName in the output character set
  char ConvertedStoredName[256];
  DWORD Matched;                // 0 when built; the consumers mark entries
  AttachmentListEntry* Next;
};

// Marks the entries whose stored name is name (exact); whether one was found.
inline bool MarkAttachmentEntry(AttachmentListEntry* head, const char* name) {
  bool found = false;
  for (AttachmentListEntry* e = head; e != nullptr && name != nullptr; e = e->Next) {
    if (std::strcmp(e->StoredName, name) == 0) {
      e->Matched = 1;
      found = true;
    }
  }
  return found;
}
