// The settings block: LoadZelkSettings and ReadIniStringTranslated (see
// zelk_settings.h).
//
// notes.ini values are read whole and cut here, on a character boundary, at
// the limit each setting has. Numbers are read as long and refused (logged
// by name, the field keeping its default) when they do not fit their field.
// Database paths are never cut: an entry longer than the field is logged
// and left out, since a cut path can name another database.
#include "processor/zelk_settings.h"

#include "processor/running_product.h"
#include "processor/text_helpers.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/nsfdb.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// Longest value a text read of a list or path takes.
constexpr std::size_t kIniTextLimit = 255;

// The whole value of a setting; false when it is absent.
static bool ReadIniValue(const char* name, std::string* value) {
  std::string buffer(MAXENVVALUE, '\0');
  if (!OSGetEnvironmentString(name, buffer.data(), MAXENVVALUE)) {
    value->clear();
    return false;
  }
  buffer.resize(std::strlen(buffer.c_str()));
  *value = std::move(buffer);
  return true;
}

// Text read into a fixed area (at most capacity - 1 bytes); true when the
// setting exists, even when empty. An absent setting leaves the area alone.
static bool ReadIniText(const char* name, char* area, std::size_t capacity) {
  std::string value;
  if (!ReadIniValue(name, &value)) return false;
  CopyTextBounded(area, capacity, value);
  return true;
}

// Integer setting into a 16-bit field: absent or not a number gives 0; a
// value the field cannot hold is logged and gives the default.
static WORD ReadIniWord(const char* name, WORD defaultValue) {
  long value = OSGetEnvironmentLong(name);
  if (value < 0 || value > 0xFFFF) {
    AddInLogMessageText("%s: %s is out of range; the default is kept", 0, ProductTitle(), name);
    return defaultValue;
  }
  return static_cast<WORD>(value);
}

// Translated read into a fixed area; true when a non-empty value was read.
template <std::size_t N>
static bool ReadTranslated(const char* name, char (&area)[N]) {
  return ReadIniStringTranslated(name, area, static_cast<WORD>(N - 1)) > 0;
}

static std::string NumberedName(const char* prefix, int n) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%d", prefix, n);
  return name;
}

// Removes enclosing double quotes from a text of more than one byte.
static void RemoveQuotes(char* text) {
  std::size_t n = std::strlen(text);
  if (n < 2 || text[0] != '"' || text[n - 1] != '"') return;
  std::memmove(text, text + 1, n - 2);
  text[n - 2] = '\0';
}

static std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// A series: members 1 to last, ending at the first one missing or empty.
template <std::size_t N>
static void ReadSeries(const char* prefix, char (*areas)[N], int last) {
  for (int n = 1; n <= last; ++n) {
    if (!ReadTranslated(NumberedName(prefix, n).c_str(), areas[n])) return;
  }
}

// A list: members 1 to last fill the areas from the first on, gaps skipped.
template <std::size_t N>
static WORD ReadList(const char* prefix, char (*areas)[N], int last) {
  WORD count = 0;
  for (int n = 1; n <= last; ++n) {
    if (ReadTranslated(NumberedName(prefix, n).c_str(), areas[count])) ++count;
  }
  return count;
}

// Opens a database and closes it again; the open status.
static STATUS TryOpenDatabase(const std::string& path, DBREPLICAINFO* replica) {
  DBHANDLE db = NULLHANDLE;
  STATUS status = NSFDbOpen(path.c_str(), &db);
  if (status != NOERROR) return status;
  if (replica != nullptr && NSFDbReplicaInfoGet(db, replica) != NOERROR) *replica = DBREPLICAINFO{};
  NSFDbClose(db);
  return NOERROR;
}

// Walks a database list of setting: entries at commas, blanks trimmed, an
// empty entry ending the list, at most kDbListMax kept. Each entry is opened
// and closed again; keep(path, replica) gets the ones that open, failFormat
// ("%s ... '%s'") logs the others with their status. An entry longer than
// kDbPathMax, or one running past the setting's length limit, is logged and
// left out. *first receives the first usable entry.
template <class Keep>
static void WalkDatabaseList(const char* setting, const char* failFormat, std::string* first, Keep keep) {
  std::string text;
  if (!ReadIniValue(setting, &text)) return;
  int kept = 0, number = 0;
  std::size_t pos = 0;
  char safe[kLogSafeTextSize];
  while (kept < kDbListMax && pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    std::size_t end = comma == std::string::npos ? text.size() : comma;
    ++number;
    if (end > kIniTextLimit) {
      AddInLogMessageText("%s: %s entry %d runs past %d characters and is left out", 0, ProductTitle(), setting,
                          number, static_cast<int>(kIniTextLimit));
      return;
    }
    std::string_view entry = TrimBlanks(std::string_view(text).substr(pos, end - pos));
    if (entry.empty()) return;
    pos = end + 1;
    if (entry.size() > static_cast<std::size_t>(kDbPathMax)) {
      AddInLogMessageText("%s: %s entry %d is longer than %d characters and is left out", 0, ProductTitle(),
                          setting, number, kDbPathMax);
      continue;
    }
    std::string path(entry);
    if (first != nullptr && first->empty()) *first = path;
    DBREPLICAINFO replica{};
    STATUS status = TryOpenDatabase(path, &replica);
    if (status != NOERROR) {
      AddInLogMessageText(failFormat, status, ProductTitle(), LogSafeText(path.c_str(), safe, sizeof safe));
      continue;
    }
    keep(path, replica);
    ++kept;
  }
}

// Domains of ZELKMessageStoreDomains: entries with a '.', blanks trimmed,
// 1 to 31 bytes; the list ends at the end of the text, at an empty
// remainder, or when full.
static void ReadStoreDomains(ZelkSettings* s) {
  char text[kIniTextLimit + 1] = {};
  if (!ReadIniText("ZELKMessageStoreDomains", text, sizeof text)) return;
  std::string_view rest(text);
  while (!rest.empty() && s->StoreDomainCount < kStoreDomainMax) {
    std::size_t comma = rest.find(',');
    std::string_view entry = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry.find('.') == std::string_view::npos) continue;
    entry = TrimBlanks(entry);
    if (entry.empty() || entry.size() >= sizeof s->StoreDomains[0]) continue;
    CopyFixedText(s->StoreDomains[s->StoreDomainCount++], entry);
  }
}

// The journaling database is the one the router writes its journal copies
// into. ZELKJournalingDB names it; without that setting the router's own
// RouterJournalDB is taken, since the copies the add-in must finish are
// there and nowhere else. The router makes that database with its first
// copy, so one not made yet is no failure and is not logged.
static void ReadJournalingDb(ZelkSettings* s) {
  std::string value;
  ReadIniValue("ZELKJournalingDB", &value);
  bool routerDefault = false;
  if (value.empty() && ReadIniValue("RouterJournalDB", &value) && !value.empty()) routerDefault = true;
  const char* setting = routerDefault ? "RouterJournalDB" : "ZELKJournalingDB";
  if (value.size() > static_cast<std::size_t>(kDbPathMax)) {
    AddInLogMessageText("%s: %s is longer than %d characters and is left out", 0, ProductTitle(), setting,
                        kDbPathMax);
    return;
  }
  char safe[kLogSafeTextSize];
  if (value.empty()) {
    AddInLogMessageText("%s: Journaling db '%s' failed to open", 0, ProductTitle(), "");
    return;
  }
  STATUS status = TryOpenDatabase(value, nullptr);
  if (status != NOERROR) {
    if (routerDefault && status == nnstatus::kFileNotFound) return;
    AddInLogMessageText("%s: Journaling db '%s' failed to open", status, ProductTitle(),
                        LogSafeText(value.c_str(), safe, sizeof safe));
    return;
  }
  CopyFixedText(s->JournalingDb, value);
}

static void ReadLinkTexts(ZelkSettings* s) {
  if (!ReadIniText("ZELKDocLinkText", s->DocLinkText, sizeof s->DocLinkText)) {
    CopyFixedText(s->DocLinkText, "Link");
  }
  RemoveQuotes(s->DocLinkText);
  if (ReadIniText("ZELKAttachmentText", s->AttachmentText, sizeof s->AttachmentText)) {
    RemoveQuotes(s->AttachmentText);
    return;
  }
  // The default is the link text as stored (without its quotes), cut.
  CopyFixedText(s->AttachmentText, s->DocLinkText[0] != '\0' ? s->DocLinkText : "Link");
}

static void ReadMappings(ZelkSettings* s) {
  s->MapFrom[0][0] = '\0';
  ReadTranslated("ZELKMapDBTo", s->MapTo[0]);
  for (int n = 1; n < kSeriesSize; ++n) {
    if (!ReadTranslated(NumberedName("ZELKMapDBFrom", n).c_str(), s->MapFrom[n])) return;
    if (!ReadTranslated(NumberedName("ZELKMapDBTo", n).c_str(), s->MapTo[n])) {
      s->MapTo[n][0] = '\0';
      if (!ReadTranslated(NumberedName("ZELKForceView", n).c_str(), s->ForceViews[n])) {
        s->MapFrom[n][0] = '\0';
        return;
      }
    }
    ++s->MapCount;
  }
}

static void ReadStoreSettings(ZelkSettings* s) {
  std::string first;
  WalkDatabaseList("ZELKMessageStoreDB", "%s: Message Store - open failed for database '%s'", &first,
                   [s](const std::string& path, const DBREPLICAINFO& replica) {
                     int i = s->StoreDbCount++;
                     CopyFixedText(s->StoreDbPaths[i], path);
                     std::snprintf(s->StoreDbReplicaIds[i], sizeof s->StoreDbReplicaIds[i], "%.8lX%.8lX",
                                   static_cast<unsigned long>(replica.ID.Innards[1]),
                                   static_cast<unsigned long>(replica.ID.Innards[0]));
                   });
  if (s->StoreDbCount == 0) return;
  if (!ReadIniText("ZELKMessageStoreServer", s->StoreServer, sizeof s->StoreServer)) {
    std::string server(MAXPATH, '\0');
    if (OSPathNetParse(first.c_str(), nullptr, server.data(), nullptr) == NOERROR) {
      CopyFixedText(s->StoreServer, server.c_str());
    }
  }
  ReadIniText("ZELKSpecialJobTitle", s->SpecialJobTitle, sizeof s->SpecialJobTitle);
  ReadIniText("ZELKMessageStoreFlags", s->StoreFlags, sizeof s->StoreFlags);
  s->MessageStoreLinkOnly = ReadIniWord("ZELKMessageStoreLinkOnly", 0);
  s->UseGroupMembers = ReadIniWord("ZELKUseGroupMembers", 0);
  s->AllowNestedGroups = ReadIniWord("ZELKAllowNestedGroups", 0);
  s->MessageStoreMixSensitivity = ReadIniWord("ZELKMessageStoreMixSensitivity", 0);
  s->MessageStoreMixedText = OSGetEnvironmentString("ZELKMessageStoreMixedText1", nullptr, 0) ? 1 : 0;
  ReadStoreDomains(s);
}

int LoadZelkSettings(ZelkSettings* settings, bool storeFlag) {
  if (settings == nullptr) return 1;
  ZelkSettings* s = settings;
  std::memset(s, 0, sizeof *s);

  char renderStored[3] = {};
  if (ReadIniText("ZELKRenderStoredForm", renderStored, sizeof renderStored)) {
    long value = std::strtol(renderStored, nullptr, 10);
    s->RenderStoredForm = value >= 0 ? static_cast<WORD>(value) : 1;
    if (value < 0) AddInLogMessageText("%s: %s is out of range; the default is kept", 0, ProductTitle(),
                                       "ZELKRenderStoredForm");
  } else {
    s->RenderStoredForm = 1;
  }

  s->SkipNotesBitmaps = ReadIniWord("ZELKSkipNotesBitmaps", 0);
  s->SendToBitBucket = ReadIniWord("ZELKSendToBitBucket", 0);
  s->MultiProcess = ReadIniWord("ZELKMultiProcess", 0);
  s->DetectPlainText = ReadIniWord("ZELKDetectPlainText", 0);
  s->IncludePlainText = ReadIniWord("ZELKIncludePlainText", 0);
  s->QuotedPrintable = ReadIniWord("ZELKQuotedPrintable", 0);
  s->RestrictToMail = ReadIniWord("ZELKRestrictToMail", 0);
  s->JournalingWithEnvelope = ReadIniWord("ZELKJournalingWithEnvelope", 0);
  s->ConflictMethod = ReadIniWord("ZELKConflictMethod", 0);
  s->JournalingMode = ReadIniWord("ZELKJournalingMode", 0);
  s->SupportExtendedCSS = ReadIniWord("ZELKSupportExtendedCSS", 0);
  s->IncludeDraftMsgs = ReadIniWord("ZELKIncludeDraftMsgs", 0);
  s->IncludeCalendarMsgs = ReadIniWord("ZELKIncludeCalendarMsgs", 0);
  s->IncludeSametimeMsgs = ReadIniWord("ZELKIncludeSametimeMsgs", 0);
  s->JournalingOverride = ReadIniWord("ZELKJournalingOverride", 0);
  s->DocLinkType = ReadIniWord("ZELKDocLinkType", kDefaultDocLinkType);
  if (s->DocLinkType == 0) s->DocLinkType = kDefaultDocLinkType;

  ReadLinkTexts(s);

  ReadTranslated("ZELKHintServer", s->HintServers[0]);
  ReadSeries("ZELKHintServer", s->HintServers, kSeriesSize - 1);
  ReadTranslated("ZELKForceView", s->ForceViews[0]);
  ReadSeries("ZELKForceView", s->ForceViews, kSeriesSize - 1);
  ReadMappings(s);

  s->ExcludeHintServerCount = ReadList("ZELKExcludeHintServer", s->ExcludeHintServers, kExcludeHintServerMax);
  if (s->ExcludeHintServerCount == 0) {
    s->IncludeHintServerCount = ReadList("ZELKIncludeHintServer", s->IncludeHintServers, kIncludeHintServerMax);
  }
  if (s->ExcludeHintServerCount != 0 || s->IncludeHintServerCount != 0) {
    s->IncludeReplicaIdCount = ReadList("ZELKIncludeReplicaID", s->IncludeReplicaIds, kIncludeReplicaIdMax);
  }

  ReadTranslated("ZELKExcludedLinkText", s->ExcludedLinkText);
  s->ExcludeFormCount = ReadList("ZELKExcludeForm", s->ExcludeForms, kExcludeFormMax);

  WalkDatabaseList("ZELKCustomFormDB", "%s: Custom Form '%s' failed to open", nullptr,
                   [s](const std::string& path, const DBREPLICAINFO&) {
                     CopyFixedText(s->CustomFormDbs[s->CustomFormDbCount++], path);
                   });
  ReadJournalingDb(s);
  if (storeFlag) ReadStoreSettings(s);
  return 1;
}

WORD ReadIniStringTranslated(const char* name, char* output, WORD limit) {
  if (output == nullptr) return 0;
  output[0] = '\0';
  std::string value;
  if (name == nullptr || !ReadIniValue(name, &value) || value.empty()) return 0;
  // ISO-8859-1: one byte is one character.
  if (value.size() > kIniTextLimit) value.resize(kIniTextLimit);
  NLS_PINFO latin1 = nullptr;
  STATUS status = NLS_load_charset(NLS_CS_ISO88591, &latin1);
  if (status != NOERROR) {
    AddInLogMessageText("%s: Cannot load the ISO-8859-1 character set to read %s", status, ProductTitle(), name);
    return 0;
  }
  WORD outSize = limit;
  status = NLS_translate(reinterpret_cast<const BYTE*>(value.data()), static_cast<WORD>(value.size()),
                         reinterpret_cast<BYTE*>(output), &outSize, NLS_TARGETISLMBCS, latin1);
  NLS_unload_charset(latin1);
  if (status != NOERROR && status != nnstatus::kBufferTooSmall) {
    AddInLogMessageText("%s: Cannot translate the value of %s", status, ProductTitle(), name);
    output[0] = '\0';
    return 0;
  }
  if (outSize > limit) outSize = limit;
  output[outSize] = '\0';
  return outSize;
}
