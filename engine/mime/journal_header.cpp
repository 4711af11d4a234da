// The journal header and the writer's own Message-IDs.
#include "mime/journal_header.h"
#include "session/option_string.h"

#include "LSXLsiSession.h"
#include "mime/address_headers.h"
#include "mime/header_block.h"
#include "mime/item_text.h"
#include "session/lmbcs_output.h"
#include "session/session_globals.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Room the lookup of the sender gets, and the longest sender name kept.
constexpr DWORD kSenderRoom = 256;
// The cut applies only to the name handed back to the caller; the Sender line itself keeps the
// address whole.
constexpr std::size_t kSenderNameMax = 127;
// Room of one recipient header, as a header line holds.
constexpr DWORD kAddressRoom = 4095;
// Longest notes.ini Domain taken into a Message-ID.
constexpr std::size_t kDomainMax = 63;
constexpr char kLookUpAgain[] = "xxx";

const char* Label(LSXLsiSession* session) { return session != nullptr ? session->ProductLabel : "Larim"; }

bool LooksInternet(std::string_view text) {
  std::size_t at = text.find('@');
  return at != std::string_view::npos && text.find('.', at) != std::string_view::npos;
}

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The ID starts zeroed, so a null note gives an ID of zeros instead of stray memory, and the
// Message-IDs built on it stay well formed.
ORIGINATORID NoteOid(NOTEHANDLE note) {
  ORIGINATORID oid{};
  if (note != NULLHANDLE) NSFNoteGetInfo(note, _NOTE_OID, &oid);
  return oid;
}

// Keeps a reference to the input, so it must not outlive it; JournalHeaderText uses it as a
// temporary within one statement. That function also checks the session, which PendingLine
// dereferences without a test.
class Header {
 public:
  explicit Header(const JournalHeaderInput& in) : in_(in), note_(in.HeaderNote) {}
  std::string Build(std::string* senderName);

 private:
  const char* L() const { return in_.LineEnd != nullptr ? in_.LineEnd : "\r\n"; }
  // At level 1 every label passed in gives way to "Recipient", so the lines do not tell To, Cc and
  // Bcc apart; any other level keeps the label.
  const char* RecipientLabel(const char* label) const { return in_.Level == 1 ? "Recipient" : label; }
  std::string SenderLine(std::string* senderName);
  std::string SubjectLine();
  std::string RecipientLines(const char* label, const char* item, const char* inetItem);
  std::string ReceivedLine();
  std::string PendingLine();

  const JournalHeaderInput& in_;
  NOTEHANDLE note_;
};

std::string Header::SenderLine(std::string* senderName) {
  senderName->clear();
  const std::string unidentified = std::string("Sender: <unidentified>") + L();
  if (!HasItem(note_, "From")) {
    *senderName = "unknown";
    return unidentified;
  }
  const std::string stored = ItemText(note_, "From", ",");
  const std::string text = HeaderValue(in_.Session, stored);
  if (text.empty()) {
    *senderName = "unknown";
    return unidentified;
  }
  const bool lookUp = (in_.ResolveInet > 0 && stored.find('=') != std::string::npos) ||
                      (in_.ResolveInet >= 2 && LooksInternet(stored));
  // *senderName stays empty on this path, whereas a failed lookup below returns the same line but
  // also fills in the name.
  if (!lookUp) return "Sender: " + text + L();
  std::vector<char> found(kSenderRoom, '\0');
  int written = 0;
  STATUS status = LookupUserAddress(in_.Session, "", "$Users", stored.c_str(), "InternetAddress", found.data(),
                                    kSenderRoom, 0, in_.Level, "Sender", nullptr, nullptr, &written, L());
  // kHookContinue counts as success here. Any other failing status falls back to the stored
  // sender, so a directory error does not cost the record its Sender line.
  if (status != NOERROR && status != nnstatus::kHookContinue) {
    *senderName = text.substr(0, kSenderNameMax);
    return "Sender: " + text + L();
  }
  std::string line = WithoutLineEnd(found.data());
  if (line.empty()) {
    *senderName = "unknown";
    return unidentified;
  }
  std::string address = StartsNoCase(line, "Sender: ") ? line.substr(8) : line;
  *senderName = address.substr(0, kSenderNameMax);
  return line + L();
}

std::string Header::SubjectLine() {
  if (!HasItem(note_, "Subject")) return std::string("Subject: ") + L();
  const std::string lmbcs = ItemText(note_, "Subject", ",");
  std::vector<char> utf8(lmbcs.size() * 3 + 1);
  WORD n = TranslateLmbcsForOutput(in_.Session, lmbcs.data(), static_cast<WORD>(lmbcs.size()), utf8.data(),
                                   static_cast<WORD>(utf8.size()), NLS_CS_UTF8, 1);
  return "Subject: " + std::string(utf8.data(), n) + L();
}

// One line per address of the item, else of its Internet twin; "" when
// neither gives one.
std::string Header::RecipientLines(const char* label, const char* item, const char* inetItem) {
  // The extra byte lies beyond the room the formatter is told of.
  std::vector<char> text(kAddressRoom + 1, '\0');
  // The first item that gives text wins, so the Internet twin is read only when the main item gave
  // nothing and the two are never merged.
  for (const char* name : {item, inetItem}) {
    std::string lines;
    int written = 0;
    DWORD left = FormatAddressHeader(in_.Session, "", "$Users", note_, name, "InternetAddress", text.data(),
                                     kAddressRoom, in_.ResolveInet, in_.HeaderGroups, in_.Level,
                                     RecipientLabel(label), &lines, &written, L());
    // Text comes back in two places: what was added to lines, and the last left bytes still in the
    // buffer. Both are joined before the test for empty.
    lines.append(text.data(), left);
    if (lines.empty()) continue;
    // The next header line is appended directly after this one, so a missing line end would run
    // the two together.
    if (lines.back() != '\n') lines += L();
    return lines;
  }
  return {};
}

std::string Header::ReceivedLine() {
  const std::string address = HeaderValue(in_.Session, EnvelopeRecipientFromReceived(note_));
  if (address.empty()) return {};
  return std::string(RecipientLabel("Bcc")) + ": " + address + L();
}

std::string Header::PendingLine() {
  SessionGlobals* globals = in_.Session->Globals;
  char* pending = globals != nullptr ? reinterpret_cast<char*>(globals->SecondAliasArea) : nullptr;
  if (pending == nullptr || pending[0] == '\0') return {};
  const std::size_t length = strnlen(pending, LSXLsiSession::kSecondAliasAreaSize);
  // The first byte is only tested for being set and is not part of the list. It is not zero here,
  // so length is at least 1 and length - 1 cannot wrap.
  std::string list = HeaderValue(in_.Session, std::string_view(pending + 1, length - 1));
  // Cleared only after the list has been copied out, so that the next header does not repeat these
  // recipients. Building the text a second time therefore gives no such line.
  std::memset(pending, 0, length);
  if (list.empty()) return {};
  return "Bcc: " + list + L();
}

std::string Header::Build(std::string* senderName) {
  std::string text = SenderLine(senderName);
  text += SubjectLine();
  text += "Message-ID: " + NoteMessageId(in_.Session, note_) + L();
  text += RecipientLines("To", "SendTo", "INetSendTo");
  text += RecipientLines("Cc", "CopyTo", "INetCopyTo");
  text += RecipientLines("Bcc", "BlindCopyTo", "INetBlindCopyTo");
  text += ReceivedLine();
  text += PendingLine();
  return text;
}

} // namespace

// Without a session or its globals the result is empty and *senderName is left as it was.
std::string JournalHeaderText(const JournalHeaderInput& in, std::string* senderName) {
  std::string sender;
  if (in.Session == nullptr || in.Session->Globals == nullptr) return {};
  std::string text = Header(in).Build(&sender);
  if (senderName != nullptr) *senderName = sender;
  return text;
}

STATUS BuildJournalHeader(const JournalHeaderInput& in, std::string* senderName) {
  // Tested here as well because JournalHeaderText answers a missing session with an empty text,
  // which the loop below would pass as success.
  if (in.Session == nullptr || in.Session->Globals == nullptr) return nnstatus::kGeneralFailure;
  const std::string text = JournalHeaderText(in, senderName);
  // Line by line, as a reader of the cache meets them.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // end is one past the line feed, so each piece carries its own line end. "A\nB" goes out as 2
    // bytes and then 1, the last piece ending at the text's end.
    end = end == std::string::npos ? text.size() : end + 1;
    const DWORD length = static_cast<DWORD>(end - start);
    // A short count ends the loop at once; the lines appended before it are not taken back out of
    // the cache.
    if (in.Session->CopyToCachedStuff(length, kJournalHeaderCache, text.data() + start, 0) != length) {
      AddInLogMessageText("%s: MIME writer: the journal header did not fit the cache \"%s\"",
                          nnstatus::kNoMemory, Label(in.Session), kJournalHeaderCache);
      return nnstatus::kNoMemory;
    }
    start = end;
  }
  return NOERROR;
}

std::string NoteMessageId(LSXLsiSession* session, NOTEHANDLE note) {
  const ORIGINATORID oid = NoteOid(note);
  char head[64];
  // Each field is padded to 8 hex digits: the halves 1A, 2B and 3C give
  // "<OF0000001A.0000002B-ON0000003C@". That is 32 characters, well inside head.
  std::snprintf(head, sizeof head, "<OF%.8lX.%.8lX-ON%.8lX@", static_cast<unsigned long>(oid.File.Innards[1]),
                static_cast<unsigned long>(oid.File.Innards[0]), static_cast<unsigned long>(oid.Note.Innards[0]));
  // "xxx" only marks a domain that no setting or directory gave.
  const char* domain = session != nullptr && session->Globals != nullptr ? session->Globals->InternetDomain : "";
  if (domain[0] != '\0' && std::strcmp(domain, kLookUpAgain) != 0) {
    return head + HeaderValue(session, domain) + ">";
  }
  char mailDomain[kDomainMax + 1] = {};
  if (OSGetEnvironmentString("Domain", mailDomain, sizeof mailDomain) != FALSE && mailDomain[0] != '\0') {
    return head + HeaderValue(session, mailDomain) + ">";
  }
  return std::string(head) + "Plenthorn>";
}

// The second field is the note's other half, where NoteMessageId puts the file's. With the
// 22-character host the text is 55 characters long, within the buffer.
std::string JournalReportMessageId(NOTEHANDLE note) {
  const ORIGINATORID oid = NoteOid(note);
  char text[96];
  std::snprintf(text, sizeof text, "<OF%.8lX.%.8lX-ON%.8lX@%s>", static_cast<unsigned long>(oid.File.Innards[1]),
                static_cast<unsigned long>(oid.Note.Innards[1]), static_cast<unsigned long>(oid.Note.Innards[0]),
                kJournalReportHost);
  return text;
}

bool GeneratedMessageId(LSXLsiSession* session, NOTEHANDLE headerNote, int envelope, int convertFirst,
                        std::string* id) {
  // Comes before NoteMessageId, which reads the domain from the session's globals as it finds it.
  SettleInternetDomain(session);
  // The envelope is tested first, so a journal report gets its own ID even when the note already
  // has a $MessageID.
  if (envelope > 0) {
    *id = JournalReportMessageId(headerNote);
    return true;
  }
  if (HasItem(headerNote, "$MessageID") && convertFirst == 0) return false;
  *id = NoteMessageId(session, headerNote);
  return true;
}

bool SenderRepeatsFrom(std::string_view fromValue, std::string_view senderValue) {
  return fromValue.size() == senderValue.size() && StartsNoCase(fromValue, senderValue);
}
