// The media types that senders gave the files of Internet mail. A file
// attachment keeps no type of its own: when the MIME conversion makes a
// message's parts into attachments (or takes over a part's body the router
// kept in one), it notes the part's type here under the document's UNID
// and the attachment's stored name, and a copy of the attachment into
// another note takes the note along. The MIME writer asks for it when its
// table has no type for the file's extension. Kept for the process, not
// stored with the note.
#pragma once

#include "nnotes/global.h"

#include <string>

// Notes mediaType ("text/csv") for the attachment storedName (LMBCS) of
// note; nothing for an empty type or name.
void NoteSenderFileType(NOTEHANDLE note, const std::string& storedName, const std::string& mediaType);

// The type noted for the attachment storedName of note (the name compared
// without regard to ASCII case); "" when none was noted.
std::string SenderFileType(NOTEHANDLE note, const std::string& storedName);

// The type of from's attachment fromName, noted for to's attachment toName
// when there is one.
void CopySenderFileType(NOTEHANDLE from, const std::string& fromName, NOTEHANDLE to, const std::string& toName);
