// The reuse keys of the MIME writer, settled before anything changes.
#include "mime/reuse_options.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "session/attachment_services.h"

#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The item must not be null; one without a session gets the fixed name, so a failure can still be
// logged.
const char* Label(NurvoRTItem* item) {
  return item->Session != nullptr ? item->Session->ProductLabel : "Larim";
}

// Logs and returns the same status, so a check can end the call in one statement.
STATUS Missing(NurvoRTItem* item, const char* key, const std::string& name) {
  AddInLogMessageText("%s: MIME writer: %s names an attachment the note does not hold: '%s'; nothing written",
                      nnstatus::kMissingArgument, Label(item), key, name.c_str());
  return nnstatus::kMissingArgument;
}

// The bytes of a file, read whole; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<char>* bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char piece[16384];
  std::size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) bytes->insert(bytes->end(), piece, piece + n);
  // fread gives 0 both at the end of the file and on an error, so the error flag decides, and it
  // must be read before fclose. After a failure the vector may hold the bytes read so far.
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

} // namespace

STATUS SettleReuseOptions(NurvoRTItem* item, ReuseOptions* reuse, bool itemize, bool* attached) {
  *attached = false;
  // Without a path nothing is attached: names are only looked up in the note, and an empty name
  // passes as a key not given.
  if (reuse->AttachedPath.empty()) {
    if (!reuse->AttachedName.empty() && !ReuseAttachmentPresent(item, reuse->AttachedName)) {
      return Missing(item, "UseAttachedFile=", reuse->AttachedName);
    }
    if (itemize && !reuse->HeaderName.empty() && !ReuseAttachmentPresent(item, reuse->HeaderName)) {
      return Missing(item, "UseHeaderFile=", reuse->HeaderName);
    }
    return NOERROR;
  }
  // Attaching the file the caller names is the option's job; its stored
  // name is the last component of the path.
  const std::string& path = reuse->AttachedPath;
  const std::string stored = AttachmentStoredName(path.c_str());
  std::vector<char> bytes;
  // Stays in force when the path yields no stored name or the file cannot be read, so both cases
  // reach the failure branch below.
  STATUS status = nnstatus::kMissingArgument;
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(item->NoteHandle, _NOTE_DB, &db);
  if (!stored.empty() && ReadWholeFile(path, &bytes)) {
    // An empty file is attached too: data() of an empty vector may be null, so "" goes in with
    // size 0.
    status = AttachBuffer(db, item->NoteHandle, path.c_str(), bytes.empty() ? "" : bytes.data(),
                          static_cast<DWORD>(bytes.size()));
  }
  if (status != NOERROR) {
    AddInLogMessageText("%s: MIME writer: AttachedFile= '%s' could not be attached (status %u); nothing written",
                        nnstatus::kMissingArgument, Label(item), path.c_str(), static_cast<unsigned>(status));
    return nnstatus::kMissingArgument;
  }
  reuse->AttachedName = stored;
  *attached = true;
  return NOERROR;
}
