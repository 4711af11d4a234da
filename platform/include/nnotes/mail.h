// Mail services: the server's mail boxes, the local mail transfer and the
// attachment walk of a message.
//
// Stand-in rules:
// - notes.ini RouterMailBoxes (default 1): 1 gives the one mail box
//   "mail.box"; 2 to 10 give "mail1.box" to "mailN.box" and no "mail.box".
//   Missing mail boxes are created; a file of that name that is no database
//   gives its open status and is never replaced.
// - A new message goes to the mail box holding the fewest documents (the
//   lowest number on a tie); MailOpenServerMailBox opens that one.
// - A message whose RoutingState is absent or empty is routable; any other
//   text ("HOLD", "DEAD") leaves it where it is.
// - Routing items never come from a sender: a transfer stores the message
//   without $JournalResponsibility and RoutingState.
#pragma once

#include "nnotes/global.h"
#include "nnotes/nsfdata.h"

#include <string>
#include <vector>

// Most mail boxes a server has (mail1.box to mail10.box).
constexpr WORD MAXMAILBOXES = 10;
// Longest recipient name the router takes, in bytes (a longer one is a
// failure of its message).
constexpr WORD MAXRECIPIENTNAME = 255;

// Items the router reads and writes.
#define MAIL_RECIPIENTS_ITEM "Recipients"
#define MAIL_ROUTINGSTATE_ITEM "RoutingState"
#define MAIL_FAILUREREASON_ITEM "FailureReason"
#define MAIL_JOURNALRESPONSIBILITY_ITEM "$JournalResponsibility"
#define MAIL_DELIVEREDDATE_ITEM "DeliveredDate"
#define MAIL_POSTEDDATE_ITEM "PostedDate"

extern "C" {
// Opens the server mail box a new message goes to (see above), creating
// missing mail boxes.
NN_EXPORT STATUS MailOpenServerMailBox(DBHANDLE* rethMailBox);
// Stores a copy of the note in a server mail box as a new message (a new
// originator ID), without $JournalResponsibility and RoutingState. A note
// without a Recipients item gives kNoRecipients and stores nothing.
NN_EXPORT STATUS MailTransferMessageLocal(NOTEHANDLE hNote);
// The index-th attachment ($FILE item, counting from 0) of a message: its
// item, size, attributes, host type and stored name (retFileName holds
// MAXPATH bytes; any out argument may be null). FALSE past the last one.
NN_EXPORT BOOL MailGetMessageAttachmentInfo(NOTEHANDLE hNote, WORD index, BLOCKID* retItem,
                                            DWORD* retSize, WORD* retAttributes, WORD* retHostType,
                                            char* retFileName);
}

namespace nn {
// The mail-box file names of this server, as RouterMailBoxes gives them.
NN_EXPORT std::vector<std::string> MailBoxNames();
// Creates the missing mail boxes; the first failure is returned (a file
// that is no database is never replaced).
NN_EXPORT STATUS EnsureMailBoxes();
// Test hook: the next n local transfers fail with kGeneralFailure.
NN_EXPORT void FailNextMailTransfers(DWORD n);
// Removes the routing items a sender may not set ($JournalResponsibility,
// RoutingState) from an open note.
NN_EXPORT void StripRoutingItems(NOTEHANDLE hNote);
} // namespace nn
