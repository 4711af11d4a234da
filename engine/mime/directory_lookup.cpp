// Directory lookups of the MIME writer.
#include "mime/directory_lookup.h"

#include "LSXLsiSession.h"
#include "mime/address_headers.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

namespace {

void LogMissing(LSXLsiSession* session) {
  SessionGlobals* g = session != nullptr ? session->Globals : nullptr;
  if (g != nullptr && g->DirectoryMissingLogged != 0) return;
  if (g != nullptr) g->DirectoryMissingLogged = 1;
  AddInLogMessageText("%s: Directory lookups and name abbreviation are not available yet; names stay as stored",
                      nnstatus::kUnsupported, session != nullptr ? session->ProductLabel : "Larim");
}

} // namespace

STATUS DirectoryFind(LSXLsiSession* session, const char*, const char*, const std::string&, bool, DirectoryEntry*) {
  LogMissing(session);
  return nnstatus::kMissingArgument;
}

WORD AbbreviateName(char* name, char*, WORD) {
  // No session here: the line comes once per process.
  static bool logged = false;
  if (name != nullptr && name[0] != '\0' && !logged) {
    logged = true;
    AddInLogMessageText("Larim: Name abbreviation is not available yet; names stay as stored",
                        nnstatus::kUnsupported);
  }
  return 0;
}

int GetServerSMTPDomain(char* output, WORD size) {
  if (output != nullptr && size > 0) output[0] = '\0';
  return 0;
}
