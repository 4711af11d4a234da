// Design elements through the exported classes: LSXLsiSession::
// CreateDesignElement makes one and hands back an item bound to its body;
// NurvoRTItem::CopyWithDependencies and FindDependencies copy or list the
// element with what its XPage source needs and its database's theme.
#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "htmlimport/design_dependencies.h"
#include "item/image_resource.h"
#include "item/item_state.h"
#include "records/file_resource.h"
#include "session/database_helpers.h"
#include "session/design_notes.h"
#include "session/messages.h"
#include "session/option_string.h"

#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

namespace {

bool IsYes(const char* options, const char* key) {
  return strcasecmp(OptionValueText(options, key).c_str(), "Yes") == 0;
}

// Blanks become '+', ':' '_' and '\' '/', as a name in a URL needs them.
std::string UrlEncodedName(const char* name) {
  std::string out = name;
  for (char& c : out) {
    if (c == '\\') c = '/';
    else if (c == ' ') c = '+';
    else if (c == ':') c = '_';
  }
  return out;
}

STATUS ConnectByKind(NurvoRTItem* item, const char* kind, const char* server, const char* database,
                     const char* name) {
  if (strcasecmp(kind, "Form") == 0) return item->ConnectForm(server, database, name, nullptr);
  if (strcasecmp(kind, "Image Resource") == 0) return item->ConnectImageResource(server, database, name, nullptr);
  if (strcasecmp(kind, "Page") == 0) return item->ConnectPage(server, database, name, nullptr);
  if (strcasecmp(kind, "Shared Field") == 0) return item->ConnectSharedField(server, database, name, nullptr);
  return item->ConnectSubform(server, database, name, nullptr);
}

// The picture of a new image resource replaces the one it holds. A step
// that fails leaves its status in the item's LastStatus and a log line;
// the element is still handed back.
void FillImageResource(NurvoRTItem* item, const char* name, const char* source, const char* options,
                       bool fromOption) {
  std::unique_ptr<NurvoRTChunk> first(item->DefineChunk("Graphic 1"));
  if (first && first->Exists() != 0) first->Remove();
  first.reset();
  std::unique_ptr<NurvoRTChunk> all(item->DefineChunk("Everything"));
  STATUS s = all ? all->AppendGraphic("File", source, fromOption ? options : nullptr) : nnstatus::kGeneralFailure;
  if (s == NOERROR && fromOption && FindNoCase(source, ".bmp") != nullptr && FindNoCase(name, ".bmp") == nullptr) {
    all->ConvertBitmaps(nullptr);
  }
  if (s != NOERROR) {
    item->LastStatus = s;
    AddInLogMessageText("LARIM: Image resource '%s' could not take the picture '%s'", s, name, source);
  }
}

} // namespace

NurvoRTItem* LSXLsiSession::CreateDesignElement(const char* kind, const char* server, const char* database,
                                                const char* name, const char* options) {
  std::unique_ptr<NurvoRTItem> item(new (std::nothrow) NurvoRTItem(this));
  if (!item) return nullptr;
  const DesignElementKind* k = FindDesignElementKind(kind);
  if (k == nullptr || name == nullptr) return nullptr;
  if (options == nullptr) options = "";
  const bool barePath = options[0] != '\0' && std::strchr(options, '=') == nullptr;
  // The caller's text stays as it is; the element is named by the copy.
  const std::string elementName = IsYes(options, "URLEncode=") ? UrlEncodedName(name) : std::string(name);
  const int overwrite = barePath || IsYes(options, "Overwrite=") ? 1 : 0;
  const std::string source = barePath ? std::string(options) : OptionValueText(options, "SourceFile=");

  if (CreateDesignElementNote(this, k->name, server, database, elementName.c_str(), k->pattern, k->bodyItem,
                              overwrite) != NOERROR) {
    return nullptr;
  }
  if (strcasecmp(k->name, "File Resource") != 0) {
    if (ConnectByKind(item.get(), k->name, server, database, elementName.c_str()) != NOERROR) return nullptr;
    if (strcasecmp(k->name, "Image Resource") == 0 && !source.empty()) {
      FillImageResource(item.get(), elementName.c_str(), source.c_str(), options, !barePath);
    }
    return item.release();
  }
  // A file resource without a file to hold is handed back unbound.
  if (source.empty()) return item.release();
  if (item->ConnectFileResource(server, database, elementName.c_str(), nullptr) != NOERROR) return nullptr;
  if (item->IsConnected == 0) return item.release();
  const char* dot = std::strrchr(elementName.c_str(), '.');
  STATUS s = item->CreateFileResourceRichTextItem(dot != nullptr ? dot + 1 : "txt", source.c_str());
  if (s == NOERROR && !IsYes(options, "OverrideSave=")) s = item->Save();
  if (s != NOERROR) return nullptr;
  return item.release();
}

namespace {

// Longest element, theme and style-sheet name the copy reads from a note.
constexpr WORD kShortNameSize = 64;

// A CwD step line, both to the host's message routine and to the log.
void Step(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Step(const char* format, ...) {
  char line[LSXLsiSession::kMessageBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  ReportMessage(line);
  AddInLogMessageText("%s", NOERROR, line);
}

void Report(const std::string& line) { ReportMessage(line.c_str()); }

void Both(const std::string& line, STATUS status) {
  ReportMessage(line.c_str());
  AddInLogMessageText("%s", status, line.c_str());
}

// The note ID of the element of that kind and name in db, 0 when it holds
// none.
NOTEID FindOfKind(LSXLsiSession* session, DBHANDLE db, WORD kind, const char* name) {
  NOTEID id = 0;
  int found = 0;
  switch (kind) {
    case kDesignKindImageResource: found = FindImageResourceNote(session, db, name, &id, nullptr, nullptr); break;
    case kDesignKindXPage: found = FindXPageNote(session, db, name, &id); break;
    case kDesignKindCustomControl: found = FindCustomControlNote(session, db, name, &id); break;
    case kDesignKindPage: found = FindPageNote(session, db, name, &id); break;
    case kDesignKindForm: found = FindFormNote(session, db, name, &id); break;
    case kDesignKindSubform: found = FindSubformNote(session, db, name, &id); break;
    case kDesignKindSharedField: found = FindSharedFieldNote(session, db, name, &id); break;
    case kDesignKindFileResource: found = FindFileResourceNote(session, db, name, &id); break;
    default: break;
  }
  return found != 0 ? id : 0;
}

// The text of an item cut to kShortNameSize - 1 bytes ("" when absent).
std::string ShortText(NOTEHANDLE note, const char* item) {
  char text[kShortNameSize] = "";
  NSFItemConvertToText(note, item, text, sizeof text, ',');
  return text;
}

// The theme the database's icon note names, reported; its note ID, or 0
// when there is none (no icon note, no $DBTheme, or not found).
NOTEID FindTheme(LSXLsiSession* session, DBHANDLE db) {
  NOTEHANDLE icon = NULLHANDLE;
  // A database without an icon note has no theme.
  if (NSFNoteOpen(db, NOTE_ID_SPECIAL | NOTE_CLASS_ICON, 0, &icon) != NOERROR) return 0;
  const std::string theme = ShortText(icon, "$DBTheme");
  NSFNoteClose(icon);
  if (theme.empty()) return 0;
  NOTEID id = 0;
  if (FindThemeNote(session, db, theme.c_str(), &id) != 0) {
    Report("Theme(1) for database ='" + theme + "' exists");
    return id;
  }
  if (theme.find('.') != std::string::npos) {
    Report("Theme for database ='" + theme + "' does not exist");
    return 0;
  }
  const std::string extended = theme + ".theme";
  if (FindThemeNote(session, db, extended.c_str(), &id) != 0) {
    Report("Theme(2) for database ='" + extended + "' exists");
    return id;
  }
  Report("Theme for database ='" + theme + "' does not exist");
  return 0;
}

// The style sheets a theme names ($CSSFILES); false with a log line when
// the item is missing or no text list.
bool ThemeStyleSheets(NOTEHANDLE theme, std::vector<std::string>* names) {
  WORD type = 0;
  if (NSFItemInfo(theme, "$CSSFILES", MAXWORD, nullptr, &type, nullptr, nullptr) != NOERROR ||
      (type != TYPE_TEXT_LIST && type != TYPE_TEXT)) {
    AddInLogMessageText("LARIM: The theme's $CSSFILES is no text list - no style sheets taken", nnstatus::kGeneralFailure);
    return false;
  }
  const WORD count = NSFItemGetTextListEntries(theme, "$CSSFILES");
  for (WORD i = 0; i < count; ++i) {
    char name[kShortNameSize] = "";
    NSFItemGetTextListEntry(theme, "$CSSFILES", i, name, sizeof name);
    names->push_back(name);
  }
  return true;
}

// Opens the theme note; "Unable to determine CSS files" when it cannot be.
STATUS OpenTheme(DBHANDLE db, NOTEID id, NOTEHANDLE* note) {
  const STATUS s = NSFNoteOpen(db, id, 0, note);
  if (s != NOERROR) Report("Unable to determine CSS files");
  return s;
}

struct CopyTarget {
  DBHANDLE db = NULLHANDLE;
  DBID id{};
  DBREPLICAINFO replica{};
};

// The theme's style sheets into the target: those the target holds are
// replaced, those it lacks copied. The status of the last platform step.
STATUS CopyStyleSheets(LSXLsiSession* session, DBHANDLE source, const DBREPLICAINFO& sourceReplica,
                       const CopyTarget& target, NOTEHANDLE theme) {
  std::vector<std::string> sheets;
  ThemeStyleSheets(theme, &sheets);
  STATUS last = NOERROR;
  for (const std::string& sheet : sheets) {
    NOTEID sourceId = 0, targetId = 0;
    if (FindStyleSheetNote(session, source, sheet.c_str(), &sourceId) == 0) {
      Report(sheet + " stylesheet does not exist");
      continue;
    }
    const bool held = FindStyleSheetNote(session, target.db, sheet.c_str(), &targetId) != 0;
    if (held && (last = NSFNoteDelete(target.db, targetId, 1)) != NOERROR) {
      Both("Attempt to overwrite style sheet '" + sheet + "' - deletion failed.", last);
      continue;
    }
    last = NSFDbCopyNote(source, nullptr, &sourceReplica.ID, sourceId, target.db, &target.id, &target.replica.ID, 0,
                         nullptr);
    const char* verb = held ? "overwrite" : "copy";
    if (last != NOERROR) Both(std::string("Attempt to ") + verb + " style sheet '" + sheet + "' - copy failed.", last);
    else Both(std::string(held ? "Successfully overwrote" : "Successfully copied") + " style sheet '" + sheet + "'.", 0);
  }
  return last;
}

// XPages and custom controls are stored under their ".xsp" names.
std::string StoredName(WORD kind, std::string name) {
  if ((kind == kDesignKindXPage || kind == kDesignKindCustomControl) && !EndsNoCase(name, ".xsp")) name += ".xsp";
  return name;
}

} // namespace

STATUS NurvoRTItem::CopyWithDependencies(const char* server, const char* database, const char* name,
                                         const char* options) {
  const char* elementName = name != nullptr ? name : "";
  Step("CwD: Entering with '%s'", elementName);
  Step("CwD: Step 1");
  Step("CwD: Step 2");
  if (State == nullptr || State->DesignBody == 0 || NoteHandle == NULLHANDLE || database == nullptr ||
      database[0] == '\0') {
    return nnstatus::kGeneralFailure;
  }
  Step("CwD: Step 3");
  Step("CwD: Step 4 - properties=%s", options != nullptr ? options : "");
  DBREPLICAINFO sourceReplica{};
  NSFDbReplicaInfoGet(DatabaseHandle, &sourceReplica);
  CopyTarget target;
  STATUS s = OpenDatabaseByName(Session, server, database, &target.db);
  Step("CwD: Step 5");
  if (s != NOERROR) {
    AddInLogMessageText("LARIM: CopyWithDependencies unable to open destination database", s);
    return s;
  }
  Step("CwD: Step 6");
  NSFDbReplicaInfoGet(target.db, &target.replica);
  NSFDbIDGet(target.db, &target.id);
  Step("CwD: Step 7");
  if (std::memcmp(&sourceReplica.ID, &target.replica.ID, sizeof(DBID)) == 0) {
    AddInLogMessageText("LARIM: CopyWithDependencies source and target databases must not be same or replicas", 0);
    NSFDbClose(target.db);
    return nnstatus::kSameDatabase;
  }
  Step("CwD: Step 8");
  std::string element = elementName;
  if (element.empty()) {
    element = ShortText(NoteHandle, "$TITLE");
    element = element.substr(0, element.find(','));
    if (element.empty()) {
      AddInLogMessageText("LARIM: CopyWithDependencies found no name for the design element - nothing copied", 0);
      NSFDbClose(target.db);
      return NOERROR;
    }
  }
  Step("CwD: Step 9 formname='%s'", element.c_str());
  const std::string stored = StoredName(State->DesignKind, element);
  const NOTEID existing = FindOfKind(Session, target.db, State->DesignKind, stored.c_str());
  Step("CwD: Step 10 - found=%s", existing != 0 ? "True" : "False");
  if (existing != 0) {
    Step("CwD: Step 11 - About to delete existing design element");
    s = NSFNoteDelete(target.db, existing, 1);
    if (s != NOERROR) {
      AddInLogMessageText("Attempt to delete design element '%s' failed.", s, element.c_str());
      NSFDbClose(target.db);
      return s;
    }
    Step("CwD: Step 12 - Deleted existing design element");
  }
  Step("CwD: Step 14 - Ready to copy main design element");
  s = NSFDbCopyNote(DatabaseHandle, nullptr, &sourceReplica.ID, NoteId, target.db, &target.id, &target.replica.ID, 0,
                    nullptr);
  if (s != NOERROR) {
    // Without the element its dependencies are of no use in the target.
    AddInLogMessageText("LARIM: CopyWithDependencies could not copy '%s'", s, element.c_str());
    NSFDbClose(target.db);
    return s;
  }
  Step("CwD: Step 15 - Ready to retrieve XSP");
  char* xsp = nullptr;
  DWORD length = 0;
  if (ReadCompositeItemContent(NoteHandle, "$FileData", &xsp, &length, 0, 0) == NOERROR && xsp != nullptr) {
    Step("CwD: Step 16 - Retrieved XSP with total length of %ld", static_cast<long>(length));
    s = ScanDependencies(Session, DatabaseHandle, target.db, &target.id, &sourceReplica.ID, &target.replica.ID, xsp,
                         static_cast<DWORD>(std::strlen(xsp)), options);
  }
  delete[] xsp;
  if (s == NOERROR) {
    const NOTEID themeId = FindTheme(Session, DatabaseHandle);
    NOTEHANDLE theme = NULLHANDLE;
    if (themeId != 0 && (s = OpenTheme(DatabaseHandle, themeId, &theme)) == NOERROR) {
      s = CopyStyleSheets(Session, DatabaseHandle, sourceReplica, target, theme);
      NSFNoteClose(theme);
    }
  }
  NSFDbClose(target.db);
  return s;
}

STATUS NurvoRTItem::FindDependencies(const char* options) {
  if (NoteHandle == NULLHANDLE || DatabaseHandle == NULLHANDLE) return nnstatus::kItemNotConnected;
  char* xsp = nullptr;
  DWORD length = 0;
  STATUS scan = NOERROR;
  if (ReadCompositeItemContent(NoteHandle, "$FileData", &xsp, &length, 0, 0) == NOERROR && xsp != nullptr) {
    scan = ScanDependencies(Session, DatabaseHandle, NULLHANDLE, nullptr, nullptr, nullptr, xsp,
                            static_cast<DWORD>(std::strlen(xsp)), options);
  }
  delete[] xsp;
  const NOTEID themeId = FindTheme(Session, DatabaseHandle);
  STATUS s = NOERROR;
  NOTEHANDLE theme = NULLHANDLE;
  if (themeId != 0 && (s = OpenTheme(DatabaseHandle, themeId, &theme)) == NOERROR) {
    std::vector<std::string> sheets;
    ThemeStyleSheets(theme, &sheets);
    for (const std::string& sheet : sheets) {
      const bool there = FindStyleSheetNote(Session, DatabaseHandle, sheet.c_str(), nullptr) != 0;
      Report(sheet + (there ? " stylesheet exists" : " stylesheet does not exist"));
    }
    NSFNoteClose(theme);
  }
  return scan != NOERROR ? scan : s;
}
