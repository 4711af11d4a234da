// The senders' media types of attachments, by document UNID and stored
// name, kept for the process.
#include "session/sender_file_types.h"

#include "session/run_failures.h"

#include "nnotes/ids.h"
#include "nnotes/nsfnote.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// Types kept at most; past this the older ones are forgotten (their files
// then go out with the type their extension gives).
constexpr std::size_t kMaxTypes = 100000;
// Longest media type kept ("type/subtype" of RFC 2045 tokens).
constexpr std::size_t kMaxTypeLength = 255;

std::mutex typeLock;

std::unordered_map<std::string, std::string>& Types() {
  static auto* types = new std::unordered_map<std::string, std::string>();
  return *types;
}

// The document's UNID (a copy of a note has its original's) and the name
// in lower case: "" when the note has no identity.
std::string Key(NOTEHANDLE note, const std::string& storedName) {
  ORIGINATORID oid{};
  if (note == NULLHANDLE || storedName.empty()) return {};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  if (oid.File.Innards[0] == 0 && oid.File.Innards[1] == 0) return {};
  const UNID unid{oid.File, oid.Note};
  char text[UNID_TEXT_SIZE];
  UnidToText(&unid, text);
  std::string key = std::string(text) + "/";
  for (char c : storedName) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return key;
}

}  // namespace

void NoteSenderFileType(NOTEHANDLE note, const std::string& storedName, const std::string& mediaType) {
  if (mediaType.empty() || mediaType.size() > kMaxTypeLength) return;
  try {
    const std::string key = Key(note, storedName);
    if (key.empty()) return;
    std::lock_guard<std::mutex> hold(typeLock);
    auto& types = Types();
    if (types.size() >= kMaxTypes) types.clear();
    types[key] = mediaType;
  } catch (const std::bad_alloc&) {
    NoteAllocationFailure();
  }
}

std::string SenderFileType(NOTEHANDLE note, const std::string& storedName) {
  try {
    const std::string key = Key(note, storedName);
    if (key.empty()) return {};
    std::lock_guard<std::mutex> hold(typeLock);
    const auto& types = Types();
    const auto found = types.find(key);
    return found != types.end() ? found->second : std::string();
  } catch (const std::bad_alloc&) {
    NoteAllocationFailure();
    return {};
  }
}

void CopySenderFileType(NOTEHANDLE from, const std::string& fromName, NOTEHANDLE to, const std::string& toName) {
  const std::string type = SenderFileType(from, fromName);
  if (!type.empty()) NoteSenderFileType(to, toName, type);
}
