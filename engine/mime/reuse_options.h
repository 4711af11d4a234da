// The reuse keys of a writer call (ReuseOptions, mime_body.h) checked
// against the note before the call changes anything: a named attachment the
// note lacks, or an AttachedFile= file that cannot be attached, ends the
// call with 1028 and a log line, so a memo never gets a part that names
// nothing.
#pragma once

#include "mime/mime_body.h"

#include "nnotes/global.h"

class NurvoRTItem;

// Checks UseAttachedFile= and, when itemizing (the only mode that takes
// the journal-header part from an attachment), UseHeaderFile=; attaches an
// AttachedFile= file to the item's note under reuse->AttachedName
// (*attached set then). 0, or 1028 with a log line (nothing attached).
STATUS SettleReuseOptions(NurvoRTItem* item, ReuseOptions* reuse, bool itemize, bool* attached);
