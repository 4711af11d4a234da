// The attachments of a note as a list of names, for the readers of stored
// MIME (which match parts to attachments) and attachment synchronisation.
#pragma once

#include "item/attachment_entry.h"
#include "nnotes/global.h"

class LSXLsiSession;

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
