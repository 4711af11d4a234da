// Message Store recipients and readers: the recipient test that decides
// whether a message is copied, and the $Readers item of the copy, both
// answered from the directory's $Users view (see the header).
#include "processor/message_store_recipients.h"

#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/zelk_settings.h"

#include "nnotes/log.h"
#include "nnotes/namelookup.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/textlist.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kReadersItem[] = "$Readers";

// The name space of every lookup, and the item lists asked for; the
// position of each item is its number in the match.
constexpr std::string_view kUsersView("$Users\0", 7);
constexpr std::string_view kMemberItems("Form\0FullName\0Members\0", 22);
constexpr std::string_view kSenderItems("Form\0FullName\0JobTitle\0Department\0", 35);
constexpr std::string_view kNameItems("Form\0FullName\0", 14);
constexpr WORD kFormItem = 0;
constexpr WORD kFullNameItem = 1;
constexpr WORD kMembersItem = 2;
constexpr WORD kJobTitleItem = 2;
constexpr WORD kDepartmentItem = 3;

// Recipient items of the recipient test, by position: 0 and 1 are the
// primary items, 2 and 3 the copy items, 4 and 5 the blind-copy items.
constexpr const char* kRecipientTestItems[] = {"SendTo",      "EnterSendTo", "CopyTo",
                                               "EnterCopyTo", "BlindCopyTo", "EnterBlindCopyTo"};
// Recipient items whose entries become readers of the copy.
constexpr const char* kReaderItems[] = {"SendTo",      "CopyTo",      "BlindCopyTo",
                                        "EnterSendTo", "EnterCopyTo", "EnterBlindCopyTo",
                                        "Principal"};

// Work area for one entry as the platform hands it over, before the cut to
// kStoreTextSize on a character boundary.
constexpr WORD kEntryReadSize = 1024;

// One fixed text area of the walks.
using StoreText = char[kStoreTextSize];

// The groups one top-level call has expanded, and how deep it is now.
struct GroupWalk {
  std::vector<std::string> expanded;
  int depth = 0;
};

const char* Safe(const char* text, char (&area)[kLogSafeTextSize]) {
  return LogSafeText(text, area, sizeof area);
}

bool StartsCnNoCase(const char* text) { return strncasecmp(text, "CN=", 3) == 0; }

void CutAt(char* text, char stop) {
  char* at = std::strchr(text, stop);
  if (at != nullptr) *at = '\0';
}

// An at sign with no "." after it: an address in a platform domain.
bool IsPlatformDomainAddress(const char* text) {
  const char* at = std::strchr(text, '@');
  return at != nullptr && std::strchr(at, '.') == nullptr;
}

// An at sign with a "." after it.
bool IsInternetAddress(const char* text) {
  const char* at = std::strchr(text, '@');
  return at != nullptr && std::strchr(at, '.') != nullptr;
}

enum class AddressClass { kInternal, kExternal, kShortName };

// Classifies one address. The recipient test takes "CN=" as written
// (exactCn); the directory walk takes it in any case.
AddressClass ClassifyAddress(const ZelkSettings& settings, const char* text, bool exactCn) {
  if (exactCn ? std::strncmp(text, "CN=", 3) == 0 : StartsCnNoCase(text))
    return AddressClass::kInternal;
  const char* at = text[0] != '\0' ? std::strchr(text + 1, '@') : nullptr;
  if (at == nullptr) return AddressClass::kShortName;
  if (std::strchr(at, '.') == nullptr) return AddressClass::kInternal;
  for (WORD i = 0; i < settings.StoreDomainCount && i < kStoreDomainMax; ++i) {
    if (settings.StoreDomains[i][0] != '\0' &&
        FindTextNoCase(at + 1, settings.StoreDomains[i]) != nullptr) {
      return AddressClass::kInternal;
    }
  }
  return AddressClass::kExternal;
}

// Entry `entry` of a text item of the note into area, cut on a character
// boundary; empty when the item or entry is missing.
void ReadEntry(NOTEHANDLE note, const char* item, WORD entry, StoreText& area) {
  char read[kEntryReadSize];
  NSFItemGetTextListEntry(note, item, entry, read, sizeof read);
  CopyFixedText(area, read);
}

// A group member as the walks use it: a "CN=" name cut at its at sign, an
// address in a platform domain cut at the at sign. False when nothing is
// left.
bool NormaliseMember(char* member) {
  if (StartsCnNoCase(member)) CutAt(member, '@');
  if (IsPlatformDomainAddress(member)) CutAt(member, '@');
  return member[0] != '\0';
}

// One directory lookup of one name in $Users; the block is released when
// the lookup goes out of scope.
class UsersLookup {
 public:
  UsersLookup() = default;
  UsersLookup(const UsersLookup&) = delete;
  UsersLookup& operator=(const UsersLookup&) = delete;
  ~UsersLookup() {
    if (buffer_ == NULLHANDLE) return;
    if (block_ != nullptr) OSUnlockObject(buffer_);
    OSMemFree(buffer_);
  }

  STATUS Run(const char* name, std::string_view items, WORD itemCount) {
    std::string packedName(name);
    packedName.push_back('\0');
    STATUS s = NAMELookup(nullptr, 0, 1, kUsersView.data(), 1, packedName.data(), itemCount,
                          items.data(), &buffer_);
    if (s != NOERROR) return s;
    if (buffer_ == NULLHANDLE) return nnstatus::kGeneralFailure;
    block_ = OSLockObject(buffer_);
    name_ = block_ != nullptr ? NAMELocateNextName(block_, nullptr, &matches_) : nullptr;
    if (name_ == nullptr) matches_ = 0;
    return NOERROR;
  }

  WORD Matches() const { return matches_; }
  // The next match (null: the first); null after the last.
  void* Next(void* match) const {
    return name_ != nullptr ? NAMELocateNextMatch(block_, name_, match) : nullptr;
  }

 private:
  DHANDLE buffer_ = NULLHANDLE;
  void* block_ = nullptr;
  void* name_ = nullptr;
  WORD matches_ = 0;
};

enum class EntryForm { kOther, kPerson, kGroup };

// The first value of Form decides: only values of five characters or more
// count, compared in their first seven without regard to case.
EntryForm FormOf(void* match) {
  char form[16];
  if (NAMEGetTextItem(match, kFormItem, 0, form, sizeof form) != NOERROR || std::strlen(form) < 5) {
    return EntryForm::kOther;
  }
  if (strncasecmp(form, "Person", 7) == 0) return EntryForm::kPerson;
  if (strncasecmp(form, "Group", 7) == 0) return EntryForm::kGroup;
  return EntryForm::kOther;
}

// Whether the group looked up as `name` may be expanded now; records it
// when so. A group expanded before in this top-level call, or one nested
// too deep, is logged and passed over: a group that contains itself ends.
bool EnterGroup(GroupWalk* walk, const char* name) {
  char safe[kLogSafeTextSize];
  if (walk->depth >= kMaxGroupDepth) {
    AddInLogMessageText(
        "Plenthorn Fidelity: Group '%s' nested more than %d levels deep: passed over", 0,
        Safe(name, safe), kMaxGroupDepth);
    return false;
  }
  for (const std::string& seen : walk->expanded) {
    if (strcasecmp(seen.c_str(), name) == 0) {
      AddInLogMessageText("Plenthorn Fidelity: Group '%s' already expanded: passed over", 0,
                          Safe(name, safe));
      return false;
    }
  }
  walk->expanded.emplace_back(name);
  return true;
}

// Adds text as the last entry of the copy's $Readers unless it is there
// already. The item keeps the flags it was made with; when the copy has
// none yet it is made as a readers item, never as a plain list.
STATUS AppendReader(NOTEHANDLE copy, const char* text) {
  const WORD length = static_cast<WORD>(std::strlen(text));
  if (length == 0) return NOERROR;
  if (NSFItemIsPresent(copy, kReadersItem, static_cast<WORD>(sizeof kReadersItem - 1))) {
    return NSFItemAppendTextList(copy, kReadersItem, text, length, FALSE);
  }
  // A one-entry list: entry count, the entry's length, the text.
  std::string value(1, '\1');
  value.push_back('\0');
  value.push_back(static_cast<char>(length & 0xFF));
  value.push_back(static_cast<char>(length >> 8));
  value.append(text, length);
  return NSFItemAppend(copy, kReadersItemFlags, kReadersItem,
                       static_cast<WORD>(sizeof kReadersItem - 1), TYPE_TEXT_LIST, value.data(),
                       static_cast<DWORD>(value.size()));
}

bool SettingsReady(ZelkJobContext* job, const char* what) {
  if (job != nullptr && job->Settings != nullptr) return true;
  AddInLogMessageText("Plenthorn Fidelity: %s without a job or settings", nnstatus::kBadArgument,
                      what);
  return false;
}

STATUS LookupUsers(ZelkJobContext* job, const char* name, WORD* internalSeen, WORD* externalSeen,
                   GroupWalk* walk);

// A group member of the recipient test's walk: raises the flags, or
// follows a short name one level down when nested groups are allowed.
void ClassifyMember(ZelkJobContext* job, const char* member, WORD* internalSeen, WORD* externalSeen,
                    GroupWalk* walk) {
  switch (ClassifyAddress(*job->Settings, member, false)) {
    case AddressClass::kInternal:
      *internalSeen = 1;
      return;
    case AddressClass::kExternal:
      *externalSeen = 1;
      return;
    case AddressClass::kShortName:
      break;
  }
  if (job->Settings->AllowNestedGroups != 1) return;
  ++walk->depth;
  LookupUsers(job, member, internalSeen, externalSeen, walk);
  --walk->depth;
}

STATUS LookupUsers(ZelkJobContext* job, const char* name, WORD* internalSeen, WORD* externalSeen,
                   GroupWalk* walk) {
  UsersLookup lookup;
  STATUS s = lookup.Run(name, kMemberItems, 3);
  if (s != NOERROR) return s;
  // Every group match of this name is expanded, or none.
  int groupAllowed = -1;
  for (void* match = lookup.Next(nullptr); match != nullptr; match = lookup.Next(match)) {
    EntryForm form = FormOf(match);
    if (form == EntryForm::kPerson) {
      StoreText full;
      if (NAMEGetTextItem(match, kFullNameItem, 0, full, sizeof full) != NOERROR) continue;
      AddressClass c = ClassifyAddress(*job->Settings, full, false);
      if (c == AddressClass::kInternal) *internalSeen = 1;
      if (c == AddressClass::kExternal) *externalSeen = 1;
      continue;
    }
    if (form != EntryForm::kGroup) continue;
    if (groupAllowed < 0) groupAllowed = EnterGroup(walk, name) ? 1 : 0;
    if (groupAllowed == 0) continue;
    for (WORD i = 0; !(*internalSeen && *externalSeen); ++i) {
      StoreText member;
      if (NAMEGetTextItem(match, kMembersItem, i, member, sizeof member) != NOERROR) break;
      if (!NormaliseMember(member)) continue;
      ClassifyMember(job, member, internalSeen, externalSeen, walk);
    }
  }
  return NOERROR;
}

// The department text of a person whose JobTitle is the special one: its
// Department values that are not empty, joined by ",".
void TakeDepartments(ZelkJobContext* job, void* match, char* departments) {
  char title[kStoreTextSize];
  if (NAMEGetTextItem(match, kJobTitleItem, 0, title, sizeof title) != NOERROR) return;
  if (strcasecmp(title, job->Settings->SpecialJobTitle) != 0) return;
  std::string joined;
  StoreText value;
  for (WORD i = 0; NAMEGetTextItem(match, kDepartmentItem, i, value, sizeof value) == NOERROR;
       ++i) {
    if (value[0] == '\0') continue;
    if (!joined.empty()) joined.push_back(',');
    joined += value;
    if (joined.size() >= kStoreTextSize) break;
  }
  CopyTextBounded(departments, kStoreTextSize, joined);
}

STATUS AddReaders(ZelkJobContext* job, NOTEHANDLE copy, char* address, char* departments,
                  WORD senderFlag, GroupWalk* walk);

// The members of a group found for `address` become readers, or are
// looked up again when nested groups are allowed. True when one was found.
bool AddGroupMembers(ZelkJobContext* job, NOTEHANDLE copy, void* match, GroupWalk* walk) {
  const ZelkSettings& settings = *job->Settings;
  const WORD debug = job->DebugLevel;
  const char* title = ProductTitle();
  char safe[kLogSafeTextSize];
  bool found = false;
  for (WORD i = 0;; ++i) {
    StoreText member;
    if (NAMEGetTextItem(match, kMembersItem, i, member, sizeof member) != NOERROR) break;
    if (!NormaliseMember(member)) continue;
    if (settings.AllowNestedGroups == 0 || StartsCnNoCase(member)) {
      if (debug > 2)
        AddInLogMessageText("%s: Adding group member to $Readers: '%s'", 0, title,
                            Safe(member, safe));
      STATUS s = AppendReader(copy, member);
      if (s != NOERROR)
        AddInLogMessageText("Plenthorn: Failed to append to $Readers: '%s'", s, Safe(member, safe));
      found = true;
      continue;
    }
    int level = settings.AllowNestedGroups;
    if (level != 1 && !(level == 2 && IsInternetAddress(member))) continue;
    if (debug > 2) {
      AddInLogMessageText("%s: Recursing to add  nested (%d) group member to $Readers field: '%s'",
                          0, title, level, Safe(member, safe));
    }
    ++walk->depth;
    if (AddReaders(job, copy, member, nullptr, 0, walk) == NOERROR) found = true;
    --walk->depth;
  }
  return found;
}

STATUS AddReaders(ZelkJobContext* job, NOTEHANDLE copy, char* address, char* departments,
                  WORD senderFlag, GroupWalk* walk) {
  if (address == nullptr || address[0] == '\0') return NOERROR;
  const ZelkSettings& settings = *job->Settings;
  const WORD debug = job->DebugLevel;
  const char* title = ProductTitle();
  char safe[kLogSafeTextSize];
  if (debug > 2)
    AddInLogMessageText("Plenthorn: Lookup email address '%s'", 0, Safe(address, safe));

  const bool senderItems = senderFlag != 0 && departments != nullptr;
  UsersLookup lookup;
  STATUS s = senderItems                     ? lookup.Run(address, kSenderItems, 4)
             : settings.UseGroupMembers != 0 ? lookup.Run(address, kMemberItems, 3)
                                             : lookup.Run(address, kNameItems, 2);
  if (s != NOERROR) {
    if (debug > 0)
      AddInLogMessageText("Plenthorn: Failed in lookup of email address '%s'", s,
                          Safe(address, safe));
    return s;
  }
  if (debug > 2) {
    AddInLogMessageText("Plenthorn: Located %ld matches to email address", 0,
                        static_cast<long>(lookup.Matches()));
  }

  StoreText last = "";
  bool found = false;
  int groupAllowed = -1;
  for (void* match = lookup.Next(nullptr); match != nullptr; match = lookup.Next(match)) {
    EntryForm form = FormOf(match);
    if (form == EntryForm::kPerson) {
      if (senderItems && settings.SpecialJobTitle[0] != '\0')
        TakeDepartments(job, match, departments);
      StoreText full;
      if (NAMEGetTextItem(match, kFullNameItem, 0, full, sizeof full) != NOERROR) {
        if (debug > 2) {
          AddInLogMessageText(
              "Plenthorn: Unable to get first entry in FullName for email address '%s'", 0,
              Safe(address, safe));
        }
        continue;
      }
      if (StartsCnNoCase(full)) CutAt(full, '@');
      const bool fresh = std::strcmp(full, last) != 0;
      if (full[0] == '\0' || !fresh || std::strchr(full, '@') != nullptr ||
          std::strchr(full, '"') != nullptr) {
        if (debug > 2 && fresh) {
          AddInLogMessageText("Plenthorn: First element of FullName unsuitable for $Readers: '%s'",
                              0, Safe(full, safe));
        }
        continue;
      }
      if (debug > 2)
        AddInLogMessageText("%s: Adding first element of FullName to $Readers: '%s'", 0, title,
                            Safe(full, safe));
      found = true;
      if (senderFlag != 0) {
        CopyTextBounded(address, kStoreTextSize, full);
        break;
      }
      s = AppendReader(copy, full);
      if (s != NOERROR)
        AddInLogMessageText("%s: Failed to append to $Readers: '%s'", s, title, Safe(full, safe));
      CopyFixedText(last, full);
      continue;
    }
    // A group is passed over for the sender.
    if (form != EntryForm::kGroup || senderFlag != 0) continue;
    if (settings.UseGroupMembers == 0) {
      s = AppendReader(copy, address);
      if (debug > 2 || s != NOERROR) {
        AddInLogMessageText("%s: Adding group name to $Readers field: '%s'", s, title,
                            Safe(address, safe));
      }
      continue;
    }
    if (groupAllowed < 0) groupAllowed = EnterGroup(walk, address) ? 1 : 0;
    if (groupAllowed != 0 && AddGroupMembers(job, copy, match, walk)) found = true;
  }
  return found ? NOERROR : nnstatus::kMissingArgument;
}

// What the readers walk makes of one recipient entry (in place): the
// address inside angle brackets, a malformed pair cut at its separator.
void SettleBracketedAddress(const ZelkJobContext& job, char* entry) {
  char* open = std::strrchr(entry, '<');
  if (open == nullptr || std::strchr(open, '>') == nullptr) return;
  char* close = std::strrchr(entry, '>');
  StoreText inner;
  CopyFixedText(inner, std::string_view(open + 1, static_cast<std::size_t>(close - open - 1)));
  char safe[kLogSafeTextSize];
  for (char separator : {',', ';'}) {
    if (std::strchr(inner, separator) == nullptr) continue;
    if (job.DebugLevel > 2)
      AddInLogMessageText("Plenthorn: Malformed address '%s'", 0, Safe(inner, safe));
    CutAt(inner, separator);
    if (job.DebugLevel > 2)
      AddInLogMessageText("Plenthorn: Address corrected to '%s'", 0, Safe(inner, safe));
  }
  std::string_view trimmed(inner);
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (trimmed.find('@') == std::string_view::npos) return;
  CopyTextBounded(entry, kStoreTextSize, trimmed);
}

// One recipient entry of the message becomes readers of the copy.
void AddRecipientReader(ZelkJobContext* job, NOTEHANDLE copy, char* entry) {
  char safe[kLogSafeTextSize];
  STATUS s = NOERROR;
  if (StartsCnNoCase(entry) && std::strchr(entry, '@') != nullptr) {
    CutAt(entry, '@');
    s = AppendReader(copy, entry);
  } else {
    SettleBracketedAddress(*job, entry);
    if (StartsCnNoCase(entry)) {
      s = AppendReader(copy, entry);
    } else {
      if (IsPlatformDomainAddress(entry)) CutAt(entry, '@');
      GroupWalk walk;
      STATUS found = AddReaders(job, copy, entry, nullptr, 0, &walk);
      if (found == nnstatus::kMissingArgument && std::strchr(entry, '*') == nullptr)
        s = AppendReader(copy, entry);
    }
  }
  if (s != NOERROR)
    AddInLogMessageText("Plenthorn Fidelity: Error appending '%s' to $Readers field", s,
                        Safe(entry, safe));
}

// The sender: the From text, looked up when it is an Internet address or
// when the special job title asks for the sender's departments. The text
// is replaced by the person's name when the directory knows it.
void SettleSender(ZelkJobContext* job, NOTEHANDLE copy, char* from, char* departments) {
  const bool special = job->Settings->SpecialJobTitle[0] != '\0';
  STATUS s = NOERROR;
  bool looked = true;
  GroupWalk walk;
  if (StartsCnNoCase(from) && std::strchr(from, '@') != nullptr) {
    CutAt(from, '@');
    if (special) s = AddReaders(job, copy, from, departments, 1, &walk);
    looked = special;
  } else if (!StartsCnNoCase(from) && IsInternetAddress(from)) {
    s = AddReaders(job, copy, from, special ? departments : nullptr, 1, &walk);
  } else if (special) {
    s = AddReaders(job, copy, from, departments, 1, &walk);
  } else {
    looked = false;
  }
  char safe[kLogSafeTextSize];
  if (looked && s != NOERROR) {
    AddInLogMessageText("Plenthorn Fidelity: Error looking up '%s' for $Readers field", s,
                        Safe(from, safe));
  }
}

// The list that starts $Readers: the sender, then each department piece.
// Pieces lose their leading blanks, and their trailing blanks when a comma
// ends them; empty pieces are left out.
STATUS StartReadersList(DHANDLE list, WORD* size, const char* from, const char* departments) {
  WORD next = 0;
  auto add = [&](std::string_view text) -> STATUS {
    STATUS s = ListAddEntry(list, TRUE, size, next, text.data(), static_cast<WORD>(text.size()));
    if (s == NOERROR) ++next;
    return s;
  };
  if (from[0] != '\0') {
    STATUS s = add(from);
    if (s != NOERROR) return s;
  }
  std::string_view rest(departments);
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    if (comma != std::string_view::npos) {
      while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    }
    if (piece.empty()) continue;
    STATUS s = add(piece);
    if (s != NOERROR) return s;
  }
  return NOERROR;
}

}  // namespace

int MatchMessageStoreRecipients(ZelkJobContext* job, NOTEHANDLE message, WORD* mixClass) {
  if (!SettingsReady(job, "Message Store recipient test")) return 0;
  const ZelkSettings& settings = *job->Settings;
  if (settings.StoreDomainCount == 0) return 1;
  WORD unused = 0;
  WORD* mix = mixClass != nullptr ? mixClass : &unused;
  *mix = 0;
  auto copied = [mix](WORD mixed) {
    *mix = mixed;
    return 1;
  };
  WORD internalSeen = 0, externalSeen = 0, unresolvedSeen = 0;
  const WORD sensitivity = settings.MessageStoreMixSensitivity;

  for (int position = 0; position < 6; ++position) {
    const char* item = kRecipientTestItems[position];
    const bool primary = position <= 1;
    const bool copyItem = position == 2 || position == 3;
    const WORD entries = NSFItemGetTextListEntries(message, item);
    for (WORD i = 0; i < entries; ++i) {
      StoreText entry;
      ReadEntry(message, item, i, entry);
      if (entry[0] == '\0') continue;
      switch (ClassifyAddress(settings, entry, true)) {
        case AddressClass::kInternal:
          internalSeen = 1;
          break;
        case AddressClass::kExternal:
          externalSeen = 1;
          break;
        case AddressClass::kShortName:
          if (settings.UseGroupMembers == 0) {
            unresolvedSeen = 1;
          } else {
            LookupUsersEntry(job, entry, &internalSeen, &externalSeen);
          }
          break;
      }
      const bool mixed = internalSeen && externalSeen;
      switch (sensitivity) {
        case 0:
          if (primary && mixed) return copied(kStoreMixMixed);
          break;
        case 1:
          if (primary && externalSeen) return 0;
          if (!primary && mixed) return copied(kStoreMixMixed);
          break;
        case 2:
          if ((primary || copyItem) && externalSeen) return 0;
          if (!primary && !copyItem && mixed) return copied(kStoreMixMixed);
          break;
        case 3:
          if (externalSeen) return 0;
          break;
        case 4:
          if (mixed || (externalSeen && unresolvedSeen)) return copied(kStoreMixMixed);
          break;
        case 5:
          if (internalSeen) return copied(kStoreMixInternalOnly);
          break;
        default:
          break;
      }
    }
    if (sensitivity == 0 && position == 0 && externalSeen && !internalSeen) return 0;
  }
  if ((internalSeen && externalSeen) || (externalSeen && unresolvedSeen))
    return copied(kStoreMixMixed);
  if (internalSeen) return copied(kStoreMixInternalOnly);
  return 0;
}

STATUS LookupUsersEntry(ZelkJobContext* job, const char* name, WORD* internalSeen,
                        WORD* externalSeen) {
  if (!SettingsReady(job, "Directory lookup of a recipient")) return nnstatus::kBadArgument;
  if (name == nullptr || name[0] == '\0') return NOERROR;
  WORD internalUnused = 0, externalUnused = 0;
  GroupWalk walk;
  return LookupUsers(job, name, internalSeen != nullptr ? internalSeen : &internalUnused,
                     externalSeen != nullptr ? externalSeen : &externalUnused, &walk);
}

STATUS AddReadersForAddress(ZelkJobContext* job, NOTEHANDLE copy, char* address, char* departments,
                            WORD senderFlag) {
  if (!SettingsReady(job, "Directory lookup of a reader")) return nnstatus::kBadArgument;
  GroupWalk walk;
  return AddReaders(job, copy, address, departments, senderFlag, &walk);
}

STATUS BuildReadersField(ZelkJobContext* job, NOTEHANDLE message, NOTEHANDLE copy) {
  if (!SettingsReady(job, "$Readers field")) return nnstatus::kBadArgument;
  NSFItemDelete(copy, kReadersItem, static_cast<WORD>(sizeof kReadersItem - 1));
  NSFItemDelete(copy, "$ZelkServer", 11);

  DHANDLE list = NULLHANDLE;
  WORD size = 0;
  STATUS s = ListAllocate(0, 0, TRUE, &list, nullptr, &size);
  if (s != NOERROR) {
    AddInLogMessageText("Plenthorn Fidelity: Error creating list for $Readers field", s);
    return s;
  }

  StoreText from;
  ReadEntry(message, "From", 0, from);
  StoreText departments = "";
  SettleSender(job, copy, from, departments);
  s = StartReadersList(list, &size, from, departments);
  if (s != NOERROR)
    AddInLogMessageText("Plenthorn Fidelity: Error adding to list for $Readers field", s);

  // A copy whose readers are not recorded would be open to everyone with
  // access to the store: the caller must not save it.
  const auto* value = static_cast<const BYTE*>(OSLockObject(list));
  s = value != nullptr && size >= 2 ? NSFItemAppend(copy, kReadersItemFlags, kReadersItem,
                                                    static_cast<WORD>(sizeof kReadersItem - 1),
                                                    TYPE_TEXT_LIST, value + 2, size - 2u)
                                    : nnstatus::kInvalidHandle;
  if (value != nullptr) OSUnlockObject(list);
  OSMemFree(list);
  if (s != NOERROR) {
    AddInLogMessageText("Plenthorn Fidelity: Error appending $Readers field", s);
    return s;
  }
  NSFItemSetText(copy, "$ZELKVersion", "4.01", 4);

  for (const char* item : kReaderItems) {
    if (!NSFItemIsPresent(copy, item, static_cast<WORD>(std::strlen(item)))) continue;
    const WORD entries = NSFItemGetTextListEntries(message, item);
    for (WORD i = 0; i < entries; ++i) {
      StoreText entry;
      ReadEntry(message, item, i, entry);
      if (entry[0] != '\0') AddRecipientReader(job, copy, entry);
    }
  }

  // Readers that name nobody would leave the copy open to everyone.
  if (NSFItemGetTextListEntries(copy, kReadersItem) == 0) {
    AddInLogMessageText("Plenthorn Fidelity: $Readers field names nobody",
                        nnstatus::kMissingArgument);
    return nnstatus::kMissingArgument;
  }
  return NOERROR;
}
