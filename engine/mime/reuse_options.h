// Earlier output a writer call may reuse instead of rendering: an
// attachment of the note holding the message body (UseAttachedFile=) and
// one holding the journal-header part (UseHeaderFile=), the session cache
// "ActOnText" (UseCachedFile=), or a file the call attaches to the note
// first (AttachedFile=).
//
// The names are settled and checked before the call changes anything: a
// named attachment the note lacks, or a file that cannot be attached, ends
// the call with 1028 and a log line, so a memo never gets a part that
// names nothing.
#pragma once

#include "nnotes/global.h"

#include <string>

class NurvoRTItem;

struct ReuseNames {
  std::string AttachedFile;  // body attachment ("" none): UseAttachedFile=, or AttachedFile='s name
  std::string HeaderFile;    // journal-header attachment ("" none)
  bool CachedFile = false;   // the body comes from the cache "ActOnText"
  bool Attached = false;     // AttachedFile= attached AttachedFile to the note in this call
};

// Reads the reuse keys of options for a call with partNumber (-1 without a
// caller buffer) and envelope level; checks the named attachments against
// the item's note and attaches an AttachedFile= file. 0, or 1028 with a
// log line (nothing attached).
//
// UseAttachedFile= applies with partNumber < 0 or an envelope;
// UseHeaderFile= only with it and envelope level 2; UseCachedFile= only
// without UseAttachedFile=, under the same condition; AttachedFile= only
// when neither applies and partNumber < 0.
STATUS SettleReuseNames(NurvoRTItem* item, const std::string& options, long partNumber, int envelope,
                        ReuseNames* names);
