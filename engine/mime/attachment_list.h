// The attachments of a note as a list of names, for the readers of stored
// MIME (which match parts to attachments) and attachment synchronisation.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;

// One attachment of the list; entries come from std::calloc and are freed
// by the caller (FreeAttachmentList).
struct AttachmentListEntry {
  char BaseName[256];           // with a variant: the name without a ".NNN" numbering
  char StoredName[256];         // the stored name (platform character set), cut to 255 bytes
  char ConvertedBaseName[256];  // with a variant: BaseName in the output character set
  char ConvertedStoredName[256];
  DWORD Matched;                // 0 when built; the consumers mark entries
  AttachmentListEntry* Next;
};

// Lists the note's attachments in item order into *head (null when none).
// Passed over: stored names longer than 7 bytes starting "mime.htm" and
// longer than 9 bytes ending ".icon.gif" (any case). An empty attachment
// whose name does not end with a letter is detached after the walk. With
// variant, an entry's base name drops a ".NNN" of three digits before the
// last extension ("report.001.pdf" -> "report.pdf"). charset names the
// output character set of the converted names. 257 when head is null; 263
// when an entry cannot be allocated (the list built so far stays in *head).
STATUS ListAttachments(LSXLsiSession* session, NOTEHANDLE note, WORD charset, AttachmentListEntry** head,
                       int variant);
void FreeAttachmentList(AttachmentListEntry* head);
