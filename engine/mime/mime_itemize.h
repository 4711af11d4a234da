// Itemizing: the MIME writer stores its message in the item's own note the
// way native MIME is stored, one item of data type 25 per MIME part (named
// like the output item), in the order the parts are produced, with the
// bookkeeping items MIME_Version, $MessageID, $NoteHasNativeMIME,
// $MsgTrackFlags and $MIMETrack.
//
// A call is all or nothing: when a part cannot be appended, every item the
// call touched is put back as it was (the output item, MIME_Version,
// $MessageID), the parts and the attachments the call made are removed,
// and the item keeps the failure with its own error 20014.
#pragma once

#include "mime/mime_body.h"

#include "nnotes/global.h"

#include <string>

struct ItemizeInput {
  MimeBodyInput Body;           // Out is not used: nothing is written as text
  bool AttachedHere = false;    // the call attached Body.Reuse.AttachedName (AttachedFile=)
  int JournalHeaderLevel = 0;   // above 0: the output item is kept
};

// Runs the itemizing call: the setup items, every part, the end items and
// the save. Returns 0 or the failure that undid the call.
STATUS ItemizeMime(const ItemizeInput& in);

// The stored part record of one MIME part, in the form the platform keeps
// it: the record (canonical form), boundary, headers, body. Exposed for the
// tests and the readers of stored parts.
std::string MimePartValue(BYTE partType, DWORD flags, const std::string& boundary, const std::string& headers,
                          const std::string& body);
