// Message-ID texts made by the MIME writer.
#include "mime/message_id.h"

#include "LSXLsiSession.h"
#include "session/session_globals.h"

#include "nnotes/ini.h"

#include <cstdio>
#include <string>

namespace {

// Gives 32 characters: three fields of 8 zero-padded hex digits plus 8 fixed ones. The ID is left
// open after "@", and the callers add the host and ">".
std::string Head(DWORD first, DWORD second, DWORD third) {
  char text[64];
  std::snprintf(text, sizeof text, "<OF%.8lX.%.8lX-ON%.8lX@", static_cast<unsigned long>(first),
                static_cast<unsigned long>(second), static_cast<unsigned long>(third));
  return text;
}

} // namespace

std::string NoteMessageId(LSXLsiSession* session, const ORIGINATORID& oid) {
  std::string id = Head(oid.File.Innards[1], oid.File.Innards[0], oid.Note.Innards[0]);
  if (session != nullptr && session->Globals != nullptr && session->Globals->InternetDomain[0] != '\0') {
    return id + session->Globals->InternetDomain + ">";
  }
  char domain[64] = {};
  // The 64 bytes hold 63 characters and the terminator.
  if (OSGetEnvironmentString("Domain", domain, sizeof domain) != FALSE && domain[0] != '\0') {
    return id + domain + ">";
  }
  return id + "Plenthorn>";
}

// Takes the note's half 1 where NoteMessageId takes the file's half 0, so both IDs share their
// first and last fields.
std::string JournalReportMessageId(const ORIGINATORID& oid) {
  return Head(oid.File.Innards[1], oid.Note.Innards[1], oid.Note.Innards[0]) + kJournalReportHost + ">";
}
