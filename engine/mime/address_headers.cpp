// Address headers and directory lookups.
//
// Names are composed into entries in the platform character set's order of
// events: translated into UTF-8 (controls made blanks) and, where the name
// is not ASCII, encoded as RFC 2047 words (the display name of "Name <addr>",
// or a whole Notes name), so that a header never carries raw 8-bit text.
//
// Groups are expanded recursively. A group met again inside its own
// expansion is not expanded again and nesting stops at kMaxGroupDepth
// levels, so a group that holds itself, or two that hold each other, end
// with each member once.
#include "mime/address_headers.h"

#include "mime/directory_lookup.h"

#include "LSXLsiSession.h"
#include "mime/header_fold.h"
#include "mime/item_text.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Longest name an entry reads, and a directory value.
constexpr std::size_t kNameMax = 255;
// One more than kNameMax, so a buffer of this size holds the longest name and its terminator.
constexpr std::size_t kValueMax = 256;
// Bytes an entry needs beyond its name (label, separator, line end).
constexpr DWORD kEntryOverhead = 15;
// Room a group needs left to take one more member.
constexpr DWORD kMemberRoom = 64;

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for the negative values that
  // 8-bit characters can have as plain char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

bool LooksInternet(const std::string& text) {
  std::size_t at = text.find('@');
  return at != std::string::npos && text.find('.', at) != std::string::npos;
}

std::string Angle(std::string text) {
  // ExtractAngleAddress edits in place and takes at most 255 characters, so it gets a terminated
  // copy, and empty or longer text is returned unchanged.
  if (text.empty() || text.size() > kNameMax) return text;
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  ExtractAngleAddress(copy.data());
  return copy.data();
}

std::string Abbreviate(std::string text) {
  if (text.size() > kNameMax) return text;
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  char out[kValueMax];
  // A result of 0 counts as failure, and the name is then used as it was given.
  if (AbbreviateName(copy.data(), out, sizeof out) == 0) return text;
  return out;
}

const char* Label(LSXLsiSession* session) { return session != nullptr ? session->ProductLabel : "Larim"; }

// -- composing entries -------------------------------------------------------------------

struct Lookup {
  LSXLsiSession* Session;
  const char* Server;
  const char* View;
  const char* LookupItem;
  // Nonzero looks names up in the "$Users" view with an empty server name and expands groups. Zero
  // uses Server and View, and a group then yields its own address like a person.
  int Groups;
  // Nonzero writes one labelled line per entry, with names and addresses cut down to the part in
  // angle brackets.
  int Journal;
  const char* Label;
  // When set, Flush moves finished entries here; when null, they gather in the output string up to
  // Room.
  std::string* Sink;
  // May be null. It tells the caller that entries were produced, and Compose reads it to see
  // whether an entry is still the first.
  int* Written;
  const char* LineEnd;
  DWORD Room;
  int Composed = 0;                // entries composed in this call
  // ExpandGroup adds a name before it visits the members and removes it afterwards, so this holds
  // just the chain of groups open at the moment.
  std::vector<std::string> Trail;  // groups being expanded, lower case
};

std::string Domain(LSXLsiSession* session) {
  return session != nullptr && session->Globals != nullptr ? session->Globals->InternetDomain : "xxx";
}

// The ", Expanded: group" note of a group member in journal mode.
std::string ExpandedNote(Lookup& x, const char* group) {
  if (group == nullptr) return {};
  std::string note = ", Expanded: ";
  note += group;
  if (std::strchr(group, '@') == nullptr) note += "@" + Domain(x.Session);
  return note;
}

// Appends the entry for name (platform character set) to out.
void Compose(Lookup& x, std::string* out, const std::string& name, const char* group) {
  std::string entry = EncodeAddressEntry(HeaderValue(x.Session, name));
  // An empty out is not enough to mean first, since a group member is composed into a fresh string
  // and a flush empties out; Composed and Written cover those cases. With label "To", two names
  // give "To: a,b"; without a label they give " a,b".
  const bool first = x.Composed == 0 && (x.Written == nullptr || *x.Written == 0) && out->empty();
  if (x.Journal != 0) {
    *out += std::string(x.Label != nullptr ? x.Label : "") + ": " + entry + ExpandedNote(x, group) + x.LineEnd;
  } else if (x.Label != nullptr && first) {
    *out += std::string(x.Label) + ": " + entry;
  } else {
    *out += (first ? " " : ",") + entry;
  }
  ++x.Composed;
}

void Flush(Lookup& x, std::string* out) {
  // Without a sink the text stays in out, where the room checks of the callers measure it.
  if (x.Sink == nullptr || out->empty()) return;
  x.Sink->append(*out);
  out->clear();
  if (x.Written != nullptr) *x.Written = 1;
}

// -- the name space --------------------------------------------------------------------------

char* AliasName(SessionGlobals* g, int i) { return reinterpret_cast<char*>(g->AliasTable) + i * kAliasSlotSize; }
char* AliasAddress(SessionGlobals* g, int i) {
  // The table holds all the names first and then all the addresses: name i is in slot i and its
  // address in slot kAliasSlots + i.
  return reinterpret_cast<char*>(g->AliasTable) + (kAliasSlots + i) * kAliasSlotSize;
}

bool FindAlias(LSXLsiSession* session, const std::string& name, std::string* address) {
  SessionGlobals* g = session != nullptr ? session->Globals : nullptr;
  if (g == nullptr || g->AliasTable == nullptr) return false;
  // The count is capped at the number of slots, so a larger stored count cannot lead the loop past
  // the names.
  int count = std::min<int>(g->AliasCount, kAliasSlots);
  for (int i = 0; i < count; ++i) {
    if (EqualNoCase(std::string(AliasName(g, i), strnlen(AliasName(g, i), kAliasSlotSize)), name)) {
      *address = std::string(AliasAddress(g, i), strnlen(AliasAddress(g, i), kAliasSlotSize));
      return true;
    }
  }
  return false;
}

// A name or address over 63 characters is not kept: a cut address would be
// served for the name later.
void AddAlias(LSXLsiSession* session, const std::string& name, const std::string& address) {
  SessionGlobals* g = session != nullptr ? session->Globals : nullptr;
  if (g == nullptr || g->AliasTable == nullptr || g->AliasCount >= kAliasSlots) return;
  // A size equal to the slot is refused too, because the terminator needs the last byte. A name
  // that equals its address would add nothing.
  if (name.size() >= kAliasSlotSize || address.size() >= kAliasSlotSize || EqualNoCase(name, address)) return;
  std::string known;
  // Neither the name nor the address may already be a name in the table, so a name keeps its first
  // address.
  if (FindAlias(session, name, &known) || FindAlias(session, address, &known)) return;
  int i = g->AliasCount++;
  std::memcpy(AliasName(g, i), name.c_str(), name.size() + 1);
  std::memcpy(AliasAddress(g, i), address.c_str(), address.size() + 1);
}

void AddPending(LSXLsiSession* session, const std::string& address) {
  SessionGlobals* g = session != nullptr ? session->Globals : nullptr;
  if (g == nullptr || g->SecondAliasArea == nullptr) return;
  char* pending = reinterpret_cast<char*>(g->SecondAliasArea);
  std::size_t used = strnlen(pending, LSXLsiSession::kSecondAliasAreaSize);
  // One byte for the comma and one for the terminator must fit beside the address; otherwise the
  // list stays unchanged and the omission is logged.
  if (used + 1 + address.size() >= LSXLsiSession::kSecondAliasAreaSize) {
    AddInLogMessageText("%s: Pending recipient %s left out: the list is full", NOERROR, Label(session),
                        address.c_str());
    return;
  }
  // The comma goes before each address, the first included, so the list begins with one.
  pending[used] = ',';
  std::memcpy(pending + used + 1, address.c_str(), address.size() + 1);
}

// -- resolution ------------------------------------------------------------------------------

STATUS Resolve(Lookup& x, std::string name, const char* group, std::string* out, int depth);

// Writes the group's members to out and returns kHookContinue when at least one was handled, or
// NOERROR when there was none. A member that cannot be resolved is kept as given instead of
// failing the group.
STATUS ExpandGroup(Lookup& x, const std::string& name, const DirectoryEntry& entry, std::string* out, int depth) {
  std::string groupText;
  if (!entry.InternetAddress.empty()) {
    groupText = HeaderValue(x.Session, entry.InternetAddress).substr(0, kValueMax);
  } else {
    std::vector<char> copy(name.begin(), name.end());
    copy.push_back('\0');
    SanitizeName(copy.data());
    groupText = HeaderValue(x.Session, copy.data());
    std::string domain = Domain(x.Session);
    if (groupText.size() + 1 + domain.size() < kValueMax) groupText += "@" + domain;
  }
  // Stored in lower case because Resolve searches the trail with the lower-case name. Each push
  // needs the pop after the loop, so the loop must not return early.
  x.Trail.push_back(Lower(name));
  int handled = 0;
  for (const std::string& raw : entry.Members) {
    // The first comparison guards the unsigned subtraction, which would wrap to a huge value once
    // out is longer than Room.
    if (x.Room <= out->size() || x.Room - out->size() < kMemberRoom) break;
    std::string member = raw.substr(0, kValueMax + 1);
    if (member.empty()) continue;
    ++handled;
    std::string alias;
    // A member with a dot and no "CN=" prefix is taken as a finished address and composed without
    // a directory lookup.
    if (!StartsNoCase(member, "CN=") && member.find('.') != std::string::npos) {
      if (x.Journal != 0) member = Angle(member);
      Compose(x, out, member, groupText.c_str());
    } else if (FindAlias(x.Session, Abbreviate(member), &alias)) {
      Compose(x, out, alias, groupText.c_str());
    } else {
      std::string result;
      STATUS status = Resolve(x, member, groupText.c_str(), &result, depth + 1);
      // Both error statuses are returned before Resolve composes anything, so result is still
      // empty and the member goes in once.
      if (status != NOERROR && status != nnstatus::kHookContinue) {
        std::string kept = x.Journal != 0 ? Angle(member) : member;
        Compose(x, &result, kept, groupText.c_str());
      }
      *out += result;
    }
    // With a sink this empties out after each member, so Room then limits the text held between
    // flushes and not the whole expansion.
    Flush(x, out);
  }
  x.Trail.pop_back();
  if (x.Written != nullptr && handled > 0) *x.Written = 1;
  return handled > 0 ? nnstatus::kHookContinue : NOERROR;
}

// Turns one name into entries in out. NOERROR means it was composed or skipped as a repeat,
// kHookContinue that a group was expanded, kMissingArgument that the directory lookup failed, and
// kGeneralFailure that there was no room.
STATUS Resolve(Lookup& x, std::string name, const char* group, std::string* out, int depth) {
  if (name.size() > kNameMax) name.resize(kNameMax);
  if (x.Journal != 0) name = Angle(name);
  // A name of 20 characters needs a Room of at least 35.
  if (x.Room < name.size() + kEntryOverhead) return nnstatus::kGeneralFailure;

  std::string key = name;
  // Names in "cn=" form or without '@' are abbreviated and tried in the alias table first, which
  // saves a directory search. Other addresses go straight to the directory.
  if (StartsNoCase(key, "cn=") || key.find('@') == std::string::npos) {
    key = Abbreviate(key);
    std::string alias;
    if (FindAlias(x.Session, key, &alias)) {
      Compose(x, out, alias, group);
      if (x.Written != nullptr) *x.Written = 1;
      return NOERROR;
    }
  }
  const std::string lowered = Lower(name);
  if (std::find(x.Trail.begin(), x.Trail.end(), lowered) != x.Trail.end()) {
    // Met again inside its own expansion: its members are already there.
    return NOERROR;
  }
  DirectoryEntry entry;
  STATUS status = DirectoryFind(x.Session, x.Groups != 0 ? "" : x.Server, x.Groups != 0 ? "$Users" : x.View,
                                lowered, x.Groups != 0, &entry);
  if (status != NOERROR) return nnstatus::kMissingArgument;
  // Seven characters are one more than "person" has, so a longer form name such as "Personal" does
  // not match.
  const std::string form = Lower(entry.Form.substr(0, 7));
  if (form != "person" && form != "group") {
    Compose(x, out, name, group);
    if (x.Written != nullptr) *x.Written = 1;
    return NOERROR;
  }
  // Without Groups, a group entry ends here too and is replaced by its own address.
  if (x.Groups == 0 || form == "person") {
    if (entry.InternetAddress.empty()) {
      // No usable address: the entry stays as given.
      Compose(x, out, name, group);
      if (x.Written != nullptr) *x.Written = 1;
      return NOERROR;
    }
    std::string address = x.Groups != 0 ? Angle(entry.InternetAddress) : entry.InternetAddress;
    // Stored under the abbreviated key, so the next lookup of the same name is answered by
    // FindAlias.
    AddAlias(x.Session, key, address);
    if (x.Groups == 0 && !StartsNoCase(name, "cn=") && !EqualNoCase(name, address)) AddPending(x.Session, address);
    // Done after AddAlias, so the table keeps the address as it was before this cut.
    if (x.Journal != 0) address = Angle(address);
    Compose(x, out, address, group);
    if (x.Written != nullptr) *x.Written = 1;
    return NOERROR;
  }
  // The outermost name has depth 0, so groups at depths 0 to kMaxGroupDepth - 1 are expanded and a
  // deeper one is entered by its name.
  if (depth >= kMaxGroupDepth) {
    AddInLogMessageText("%s: Group %s is nested more than %d levels deep; it is not expanded", NOERROR,
                        Label(x.Session), name.c_str(), kMaxGroupDepth);
    Compose(x, out, name, group);
    return NOERROR;
  }
  return ExpandGroup(x, name, entry, out, depth);
}

// The caller's text from out: at most room - 1 bytes, cut before an entry
// that does not fit.
DWORD Deliver(const std::string& out, char* text, DWORD room) {
  if (text == nullptr || room == 0) return 0;
  DWORD n = static_cast<DWORD>(std::min<std::size_t>(out.size(), room - 1));
  std::memcpy(text, out.data(), n);
  text[n] = '\0';
  return n;
}

} // namespace

// Goes through the item's text list, decides for each name whether to look it up through Resolve
// or compose it directly, and flushes after each one. Without a sink the result goes to text and
// its length is returned; with a sink the return value is 0. An empty item leaves text and written
// untouched.
DWORD FormatAddressHeader(LSXLsiSession* session, const char* server, const char* view, NOTEHANDLE note,
                          const char* itemName, const char* lookupItem, char* text, DWORD room, int resolve,
                          int groups, int journalMode, const char* label, std::string* sink, int* written,
                          const char* lineEnd) {
  if (note == NULLHANDLE || itemName == nullptr) return 0;
  WORD count = NSFItemGetTextListEntries(note, itemName);
  if (count == 0) return 0;
  if (text != nullptr && room > 0) text[0] = '\0';
  if (written != nullptr) *written = 0;
  Lookup x{session, server, view, lookupItem, groups, journalMode, label, sink, written,
           lineEnd != nullptr ? lineEnd : "\r\n", room, 0, {}};
  std::string out;
  for (WORD i = 0; i < count; ++i) {
    // Fewer than 10 bytes left ends the list; the first test keeps the unsigned subtraction from
    // wrapping.
    if (room <= out.size() || room - out.size() < 10) break;
    char buffer[kNameMax + 1] = {};
    WORD n = NSFItemGetTextListEntry(note, itemName, i, buffer, sizeof buffer);
    std::string name(buffer, n);
    if (name.empty()) continue;
    if (resolve == 0 && StartsNoCase(name, "CN=")) name = Abbreviate(name);
    if (journalMode != 0) name = Angle(name);
    if (room < out.size() + name.size() + kEntryOverhead) break;

    bool lookUp = false;
    std::string key = name;
    // With resolve at 1, only names containing '=' are looked up here; from 2 on, internet
    // addresses are as well.
    if (resolve != 0 && (name.find('=') != std::string::npos || (resolve >= 2 && LooksInternet(name)))) {
      lookUp = true;
      // A "CN=" name loses what follows its '@': "CN=Ann Lee/O=Acme@Dom" is looked up as "CN=Ann
      // Lee/O=Acme".
      if (StartsNoCase(key, "CN=") && key.find('@') != std::string::npos) key.resize(key.find('@'));
    } else if (groups != 0 && !(resolve != 0 && LooksInternet(name))) {
      lookUp = true;
      if (key.find('@') != std::string::npos && !LooksInternet(key)) key.resize(key.find('@'));
    }
    if (lookUp) {
      std::string result;
      // A copy is used because Room shrinks to what this name may still take. Its Composed count
      // is copied back below, so that the next entry gets a comma and not a second label.
      Lookup sub = x;
      sub.Room = room - static_cast<DWORD>(out.size());
      STATUS status = Resolve(sub, key, nullptr, &result, 0);
      x.Composed = sub.Composed;
      if (status == NOERROR || status == nnstatus::kHookContinue) {
        out += result;
        // A lookup can succeed and still give no text, so the flag is set only if out or the sink
        // holds something.
        if (written != nullptr && !(out.empty() && (sink == nullptr || sink->empty()))) *written = 1;
      } else {
        // Not resolved: the name as stored (re-read, not abbreviated).
        std::string stored(buffer, n);
        if (journalMode != 0) stored = Angle(stored);
        Compose(x, &out, stored, nullptr);
        if (written != nullptr) *written = 1;
      }
    } else {
      Compose(x, &out, name, nullptr);
    }
    Flush(x, &out);
  }
  if (sink == nullptr) {
    if (written != nullptr && !out.empty()) *written = 1;
    return Deliver(out, text, room);
  }
  Flush(x, &out);
  return 0;
}

// Resolves a single name. On kMissingArgument or kGeneralFailure text stays empty; kHookContinue
// is passed on to tell the caller that a group was expanded.
STATUS LookupUserAddress(LSXLsiSession* session, const char* server, const char* view, const char* name,
                         const char* lookupItem, char* text, DWORD room, int groups, int journalMode,
                         const char* label, const char* expandedGroup, std::string* sink, int* written,
                         const char* lineEnd) {
  if (text != nullptr && room > 0) text[0] = '\0';
  if (name == nullptr) return nnstatus::kMissingArgument;
  Lookup x{session, server, view, lookupItem, groups, journalMode, label, sink, written,
           lineEnd != nullptr ? lineEnd : "\r\n", room, 0, {}};
  std::string out;
  STATUS status = Resolve(x, name, expandedGroup, &out, 0);
  if (status == nnstatus::kMissingArgument || status == nnstatus::kGeneralFailure) return status;
  // With a sink this empties out, so Deliver then leaves text as an empty string.
  Flush(x, &out);
  Deliver(out, text, room);
  return status;
}

// -- small name functions ----------------------------------------------------------------------

char* SanitizeName(char* name) {
  if (name == nullptr) return name;
  std::size_t length = strnlen(name, 256);
  std::size_t out = 0;
  // Filters in place: out never runs ahead of i, so no character is overwritten before it is read.
  // "Sales & Co." becomes "Sales__Co".
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == ' ') {
      name[out++] = '_';
    } else if (std::isalnum(c) || c == '-' || c == '_') {
      name[out++] = static_cast<char>(c);
    }
  }
  name[out] = '\0';
  return name;
}

// Replaces text with what its last unquoted '<' encloses and returns 1; otherwise returns 0 and
// leaves text alone. Text with no terminator in its first 256 bytes is refused.
int ExtractAngleAddress(char* text) {
  if (text == nullptr) return 0;
  std::size_t length = strnlen(text, 256);
  if (length == 0 || length > kNameMax) return 0;
  bool quoted = false;
  std::size_t open = std::string::npos;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '"') quoted = !quoted;
    // A '<' between double quotes belongs to the display name and is passed over; a later unquoted
    // one replaces an earlier one.
    if (text[i] == '<' && !quoted) open = i;
  }
  if (open == std::string::npos) return 0;
  std::size_t end = open + 1;
  while (end < length && text[end] != '>') ++end;
  std::memmove(text, text + open + 1, end - open - 1);
  text[end - open - 1] = '\0';
  return 1;
}
