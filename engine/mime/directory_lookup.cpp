// Directory lookups of the MIME writer, name abbreviation and the mail
// server's Internet domain, through the platform's directory (names.nsf).
#include "mime/directory_lookup.h"

#include "LSXLsiSession.h"
#include "mime/address_headers.h"
#include "session/session_globals.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/namelookup.h"
#include "nnotes/names.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstring>
#include <string>

namespace {

// Room for one directory value, and for a group member (257 bytes read).
constexpr WORD kValueRoom = 257;
constexpr WORD kMemberRoom = 258;

// The flag in the session globals keeps a run of failed lookups to one log line. Without a session
// or its globals there is nowhere to remember it, so each failure is logged.
void LogMissing(LSXLsiSession* session, STATUS status) {
  SessionGlobals* g = session != nullptr ? session->Globals : nullptr;
  if (g != nullptr && g->DirectoryMissingLogged != 0) return;
  if (g != nullptr) g->DirectoryMissingLogged = 1;
  AddInLogMessageText("%s: The directory could not be searched; names stay as stored", status,
                      session != nullptr ? session->ProductLabel : "Larim");
}

// The result block of one lookup, locked while it lives.
class LookupResult {
 public:
  // Runs on every return path, so callers can leave early. The block is unlocked before it is
  // freed, and match pointers into it die here; values must be copied out first, as TextItem does.
  ~LookupResult() {
    if (handle_ == NULLHANDLE) return;
    if (data_ != nullptr) OSUnlockObject(handle_);
    OSMemFree(handle_);
  }
  DHANDLE* Handle() { return &handle_; }
  // The first match of the first name; null when none.
  void* FirstMatch() {
    // Call this once per result: each call locks the block, but the destructor unlocks it once.
    if (handle_ == NULLHANDLE) return nullptr;
    data_ = OSLockObject(handle_);
    if (data_ == nullptr) return nullptr;
    WORD matches = 0;
    void* name = NAMELocateNextName(data_, nullptr, &matches);
    // A name record can exist with no matches, which counts as not found.
    if (name == nullptr || matches == 0) return nullptr;
    return NAMELocateNextMatch(data_, name, nullptr);
  }

 private:
  DHANDLE handle_ = NULLHANDLE;
  void* data_ = nullptr;
};

// item is the position in the packed item list given to NAMELookup, entry the position within a
// multi-value item. A failed read and an empty value both give ""; only status tells them apart.
std::string TextItem(void* match, WORD item, WORD entry, WORD room, STATUS* status = nullptr) {
  std::string buffer(room, '\0');
  STATUS s = NAMEGetTextItem(match, item, entry, buffer.data(), room);
  if (status != nullptr) *status = s;
  if (s != NOERROR) return {};
  buffer.resize(strnlen(buffer.data(), room));
  return buffer;
}

// Packed names for the lookup: each zero-terminated, one after the other.
std::string Packed(std::initializer_list<const char*> texts) {
  std::string packed;
  for (const char* t : texts) {
    // The terminators count in the string's size, so the next text lands behind them: "Form" and
    // "InternetAddress" pack into 5 + 16 = 21 bytes.
    packed += t;
    packed += '\0';
  }
  return packed;
}

} // namespace

STATUS DirectoryFind(LSXLsiSession* session, const char* server, const char* view, const std::string& name,
                     bool withMembers, DirectoryEntry* entry) {
  // Refused before entry is touched, with the same status as a name that is not found.
  if (entry == nullptr || name.empty() || name.size() >= MAXUSERNAME) return nnstatus::kMissingArgument;
  *entry = DirectoryEntry{};
  // The order fixes the indexes read below: 0 Form, 1 InternetAddress, 2 Members. The count passed
  // to NAMELookup, 4 or 2, must match the number of names packed here.
  const std::string items = withMembers ? Packed({"Form", "InternetAddress", "Members", "$Revisions"})
                                        : Packed({"Form", "InternetAddress"});
  const std::string names = name + '\0';
  const std::string views = std::string(view != nullptr ? view : "$Users") + '\0';
  LookupResult result;
  STATUS status = NAMELookup(server != nullptr ? server : "", 0, 1, views.data(), 1, names.data(),
                             static_cast<WORD>(withMembers ? 4 : 2), items.data(), result.Handle());
  // Only a failed lookup is logged; a name without a match returns the same status silently. In
  // both cases entry has already been cleared.
  if (status != NOERROR) {
    LogMissing(session, status);
    return nnstatus::kMissingArgument;
  }
  void* match = result.FirstMatch();
  if (match == nullptr) return nnstatus::kMissingArgument;
  entry->Form = TextItem(match, 0, 0, kValueRoom);
  entry->InternetAddress = TextItem(match, 1, 0, kValueRoom);
  if (withMembers) {
    // The member count is not known beforehand, so reading goes on until an entry cannot be read.
    // An empty member that reads without error is kept.
    for (WORD i = 0;; ++i) {
      STATUS read = NOERROR;
      std::string member = TextItem(match, 2, i, kMemberRoom, &read);
      if (read != NOERROR) break;
      entry->Members.push_back(member);
    }
  }
  return NOERROR;
}

WORD AbbreviateName(char* name, char* output, WORD size) {
  if (name == nullptr || size == 0) return 0;
  // Held to the size of the local buffer, since size is what DNAbbreviate is told it may fill.
  if (size > MAXUSERNAME) size = MAXUSERNAME;
  char abbreviated[MAXUSERNAME];
  WORD length = 0;
  // Working in a local buffer lets the result replace name itself, and a refusal leaves both name
  // and output as they were.
  if (DNAbbreviate(0, nullptr, name, abbreviated, size, &length) != NOERROR) return 0;
  char* target = output != nullptr ? output : name;
  std::memcpy(target, abbreviated, length);
  target[length] = '\0';
  return length;
}

int GetServerSMTPDomain(char* output, WORD size) {
  // Emptied first, so every result other than 1 leaves "" in a usable output.
  if (output != nullptr && size > 0) output[0] = '\0';
  if (output == nullptr || size == 0) return 0;
  char server[MAXUSERNAME] = {};
  const char* setting = OSGetEnvironmentLong("KitType") == 1 ? "MailServer" : "ServerName";
  if (OSGetEnvironmentString(setting, server, sizeof server) == FALSE || server[0] == '\0') return 0;
  const std::string names = std::string(server) + '\0';
  const std::string views = Packed({"($ServersLookup)"});
  const std::string items = Packed({"SMTPFullHostDomain"});
  LookupResult result;
  // Unlike DirectoryFind, a failed lookup gives 0 and logs nothing.
  if (NAMELookup("", 0, 1, views.data(), 1, names.data(), 1, items.data(), result.Handle()) != NOERROR) return 0;
  void* match = result.FirstMatch();
  // This is nonzero too, so callers must compare the result with 1 to know that a domain was
  // found.
  if (match == nullptr) return nnstatus::kMissingArgument;
  std::string domain = TextItem(match, 0, 0, kValueRoom);
  if (domain.empty()) return 0;
  // One byte stays free for the terminator: with size 10, a domain of 15 bytes keeps its first 9,
  // and the result is still 1.
  std::size_t n = domain.size() < static_cast<std::size_t>(size - 1) ? domain.size() : size - 1;
  std::memcpy(output, domain.data(), n);
  output[n] = '\0';
  return 1;
}
