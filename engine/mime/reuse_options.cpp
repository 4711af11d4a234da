// The reuse keys of the MIME writer, settled before anything changes.
#include "mime/reuse_options.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "session/attachment_services.h"
#include "session/option_string.h"

#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* Label(NurvoRTItem* item) {
  return item->Session != nullptr ? item->Session->ProductLabel : "Larim";
}

std::string Value(const std::string& options, const char* key, bool* present) {
  std::vector<char> value(kOptionValueSize);
  *present = GetOptionValue(options.c_str(), key, value.data()) != 0;
  return *present ? std::string(value.data()) : std::string();
}

STATUS Missing(NurvoRTItem* item, const char* key, const std::string& name) {
  AddInLogMessageText("%s: MIME writer: %s names '%s', which the note does not hold; nothing written",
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
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

} // namespace

STATUS SettleReuseNames(NurvoRTItem* item, const std::string& options, long partNumber, int envelope,
                        ReuseNames* names) {
  *names = ReuseNames();
  const bool applies = partNumber < 0 || envelope > 0;
  bool present = false;
  std::string attached = Value(options, "UseAttachedFile=", &present);
  if (applies && !attached.empty()) {
    if (AttachmentExists(item->NoteHandle, attached.data(), 0, 0, 0) == 0) {
      return Missing(item, "UseAttachedFile=", attached);
    }
    names->AttachedFile = attached;
    std::string header = Value(options, "UseHeaderFile=", &present);
    if (envelope == 2 && !header.empty()) {
      if (AttachmentExists(item->NoteHandle, header.data(), 0, 0, 0) == 0) {
        return Missing(item, "UseHeaderFile=", header);
      }
      names->HeaderFile = header;
    }
    return NOERROR;
  }
  bool cached = false;
  Value(options, "UseCachedFile=", &cached);
  if (applies && cached) {
    names->CachedFile = true;
    return NOERROR;
  }
  std::string path = Value(options, "AttachedFile=", &present);
  if (partNumber >= 0 || path.empty()) return NOERROR;
  // The stored name is the text after the last backslash (or slash).
  const std::string stored = AttachmentStoredName(path.c_str());
  std::vector<char> bytes;
  STATUS status = nnstatus::kMissingArgument;
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(item->NoteHandle, _NOTE_DB, &db);
  if (!stored.empty() && ReadWholeFile(path, &bytes)) {
    status = AttachBuffer(db, item->NoteHandle, path.c_str(), bytes.empty() ? "" : bytes.data(),
                          static_cast<DWORD>(bytes.size()));
  }
  if (status != NOERROR) {
    AddInLogMessageText("%s: MIME writer: AttachedFile= '%s' could not be attached (status %u); nothing written",
                        nnstatus::kMissingArgument, Label(item), path.c_str(), static_cast<unsigned>(status));
    return nnstatus::kMissingArgument;
  }
  names->AttachedFile = stored;
  names->Attached = true;
  return NOERROR;
}
