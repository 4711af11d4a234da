// ScanDependencies and its walk (see design_dependencies.h).
//
// A dependency is named by an attribute whose value begins with "/" (the
// name is the rest); any other value, a computed one for instance, names
// nothing and is reported as missing. Custom controls are named by their
// tag: xc:footer is footer.xsp.
//
// In copy mode a dependency the target lacks is copied, one it holds is
// replaced only with Overwrite=Yes: a copy must carry what the element
// needs, and must not overwrite the target's own work unasked.
#include "htmlimport/design_dependencies.h"

#include "item/image_resource.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_reports.h"
#include "htmlparse/parser_settings.h"
#include "session/database_helpers.h"
#include "session/messages.h"
#include "session/option_string.h"

#include "nnotes/design.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

namespace {

enum class Kind { CustomControl, JavaScriptLibrary, FileResource, Form, View, ImageResource };

// The texts of one kind: its listing suffixes and the names its copy-mode
// lines give it (null: the kind logs no line for a missing source).
struct KindTexts {
  const char* exists;
  const char* missing;
  const char* lineName;
  const char* notInSource;
};

const KindTexts& TextsOf(Kind kind) {
  static const KindTexts kTexts[] = {
      {" exists", " does not exist in this database", "Custom Control", nullptr},
      {" exists", " does not exist in this database", "JS Script Library", nullptr},
      {" exists", " does not exist in this database", "file resource", "Dependency file resource '%s' not found in source db"},
      {" form exists", " form does not exist in this database", "form", "Dependency form '%s' not found in source db"},
      {" view exists", " view does not exist in this database", "view", "Dependency view '%s' not found in source db"},
      {" image resource exists", " image resource does not exist in this database", "image resource",
       "Dependency image resource '%s' not found in source db"},
  };
  return kTexts[static_cast<int>(kind)];
}

// The first line of a copy-mode message names the kind with a capital
// letter where the log has always written one.
std::string Capitalised(const char* text) {
  std::string out = text;
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// The attribute of that name first in the source (the node keeps them
// newest first), or null.
HtmlAttribute* SourceFirstAttribute(const HtmlNode* node, const char* name) {
  HtmlAttribute* found = nullptr;
  for (HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && std::strcmp(a->name, name) == 0) found = a;
  }
  return found;
}

// The name an attribute value gives: the value after its leading "/", or
// "" when it does not begin with one.
std::string NameFromValue(const HtmlAttribute* attribute) {
  if (attribute == nullptr || attribute->value == nullptr || attribute->value[0] != '/') return {};
  return attribute->value + 1;
}

bool NameAcceptable(const std::string& name) {
  if (name.size() > kMaxDependencyNameLength) return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool Excluded(const DependencyScan& scan, const std::string& name) {
  for (const std::string& e : scan.excluded) {
    if (strcasecmp(e.c_str(), name.c_str()) == 0) return true;
    // A custom control may be named without its ".xsp".
    if (name.size() == e.size() + 4 && EndsNoCase(name, ".xsp") && strncasecmp(e.c_str(), name.c_str(), e.size()) == 0) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> ExcludedNames(const char* options) {
  std::vector<std::string> out;
  const std::string text = OptionValueText(options, "Exclude=");
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of(",;", at);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(at, end - at);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty()) out.push_back(part);
    at = end + 1;
  }
  return out;
}

// 1 and the note ID when db holds the dependency, else 0.
int Lookup(DependencyScan* scan, DBHANDLE db, Kind kind, const std::string& name, int clientSide, NOTEID* id) {
  *id = 0;
  LSXLsiSession* session = scan->import.session;
  const char* n = name.c_str();
  switch (kind) {
    case Kind::CustomControl: return FindCustomControlNote(session, db, n, id);
    case Kind::JavaScriptLibrary: return FindJavaScriptLibraryNote(session, db, n, id, clientSide);
    case Kind::FileResource: return FindFileResourceNote(session, db, n, id);
    case Kind::Form: return FindFormNote(session, db, n, id);
    case Kind::ImageResource: return FindImageResourceNote(session, db, n, id, nullptr, nullptr);
    case Kind::View: {
      if (name.empty()) return 0;
      return NIFFindDesignNoteExt(db, n, NOTE_CLASS_VIEW, "-G40n^", id, 0) == NOERROR && *id != 0 ? 1 : 0;
    }
  }
  return 0;
}

void Log(const char* format, STATUS status, const char* kindName, const std::string& name) __attribute__((format(printf, 1, 0)));
void Log(const char* format, STATUS status, const char* kindName, const std::string& name) {
  AddInLogMessageText(format, status, kindName, name.c_str());
}

// Copies the source's note into the target; the copy's status.
STATUS CopyNote(DependencyScan* scan, NOTEID sourceId) {
  return NSFDbCopyNote(scan->sourceDb, nullptr, scan->sourceReplicaId, sourceId, scan->targetDb, scan->targetDbId,
                       scan->targetReplicaId, 0, nullptr);
}

void HandleDependency(DependencyScan* scan, Kind kind, const std::string& name, int clientSide) {
  if (!NameAcceptable(name)) {
    AddInLogMessageText("LARIM: A dependency name of over %u characters or with control characters was skipped",
                        nnstatus::kGeneralFailure, static_cast<unsigned>(kMaxDependencyNameLength));
    return;
  }
  if (Excluded(*scan, name)) return;
  const KindTexts& texts = TextsOf(kind);
  NOTEID sourceId = 0;
  const int inSource = Lookup(scan, scan->sourceDb, kind, name, clientSide, &sourceId);
  if (scan->targetDb == NULLHANDLE) {
    const std::string line = name + (inSource != 0 ? texts.exists : texts.missing);
    ReportMessage(line.c_str());
    return;
  }
  if (inSource == 0) {
    if (texts.notInSource != nullptr) AddInLogMessageText(texts.notInSource, nnstatus::kMissingArgument, name.c_str());
    return;
  }
  const std::string kindName = kind == Kind::CustomControl || kind == Kind::JavaScriptLibrary
                                   ? texts.lineName
                                   : Capitalised(texts.lineName);
  NOTEID targetId = 0;
  if (Lookup(scan, scan->targetDb, kind, name, clientSide, &targetId) == 0) {
    const STATUS s = CopyNote(scan, sourceId);
    if (s == NOERROR) Log("Successfully copied %s '%s'.", 0, texts.lineName, name);
    else Log("Attempt to copy %s '%s' - copy failed.", s, texts.lineName, name);
    return;
  }
  if (scan->overwrite == 0) {
    Log("%s '%s' exists - not overwritten.", 0, kindName.c_str(), name);
    return;
  }
  STATUS s = NSFNoteDelete(scan->targetDb, targetId, 1);
  if (s != NOERROR) {
    Log("Attempt to overwrite %s '%s' - deletion failed.", s, texts.lineName, name);
    return;
  }
  s = CopyNote(scan, sourceId);
  if (s != NOERROR) Log("Attempt to overwrite %s '%s' - copy failed.", s, texts.lineName, name);
  else Log("Successfully overwrote %s '%s'.", s, texts.lineName, name);
}

// A custom control's page named by its gotoPage attribute, reported in
// both modes.
void ReportGotoPage(DependencyScan* scan, const HtmlNode* node) {
  const HtmlAttribute* target = nullptr;
  for (const HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && std::strcmp(a->name, "gotoPage") == 0 && a->value != nullptr && a->value[0] == '/') {
      target = a;  // the list runs newest first: the last match is the first in the source
    }
  }
  if (target == nullptr) return;
  const std::string page = target->value + 1;
  if (!NameAcceptable(page) || Excluded(*scan, page)) return;
  LSXLsiSession* session = scan->import.session;
  const char* suffix = FindCustomControlNote(session, scan->sourceDb, page.c_str(), nullptr) != 0
                           ? " exists (cc via gotoPage)"
                       : FindXPageNote(session, scan->sourceDb, page.c_str(), nullptr) != 0
                           ? " exists (xpage via gotoPage)"
                           : " does not exist in this database  (via gotoPage)";
  ReportMessage((page + suffix).c_str());
}

void HandleElement(DependencyScan* scan, HtmlNode* node) {
  const char* element = node->element;
  if (std::strcmp(element, "xp:script") == 0) {
    scan->currentAttribute = SourceFirstAttribute(node, "src");
    std::string name = NameFromValue(scan->currentAttribute);
    if (name.size() > 4 && EndsNoCase(name, ".jss")) name.resize(name.size() - 4);
    const HtmlAttribute* side = SourceFirstAttribute(node, "clientSide");
    const int client = side != nullptr && side->value != nullptr && std::strcmp(side->value, "true") == 0 ? 1 : 0;
    HandleDependency(scan, Kind::JavaScriptLibrary, name, client);
  } else if (std::strcmp(element, "xp:bundle") == 0) {
    scan->currentAttribute = SourceFirstAttribute(node, "src");
    HandleDependency(scan, Kind::FileResource, NameFromValue(scan->currentAttribute), 0);
  } else if (std::strcmp(element, "xp:dominoDocument") == 0 || std::strcmp(element, "xp:dominoView") == 0) {
    const bool form = element[9] == 'D';
    scan->currentAttribute = SourceFirstAttribute(node, form ? "formName" : "viewName");
    const char* value = scan->currentAttribute != nullptr ? scan->currentAttribute->value : nullptr;
    HandleDependency(scan, form ? Kind::Form : Kind::View, value != nullptr ? value : "", 0);
  } else if (std::strcmp(element, "xp:image") == 0) {
    scan->currentAttribute = SourceFirstAttribute(node, "url");
    // The resource's name, without the query a URL adds ("?OpenImageResource").
    std::string name = NameFromValue(scan->currentAttribute);
    std::size_t query = name.rfind('?');
    if (query == std::string::npos) query = name.rfind('!');
    if (query != std::string::npos) name.resize(query);
    HandleDependency(scan, Kind::ImageResource, name, 0);
  } else if (std::strncmp(element, "xc:", 3) == 0) {
    scan->currentAttribute = nullptr;
    HandleDependency(scan, Kind::CustomControl, std::string(element + 3) + ".xsp", 0);
    ReportGotoPage(scan, node);
  }
  scan->currentAttribute = nullptr;
}

bool ParseHadErrors(const DependencyScan* scan) {
  return ParserState().errorTotal > 0 ||
         (scan->import.parse.lexer != nullptr && scan->import.parse.lexer->errorCount > 0);
}

} // namespace

void WalkXPageDependencies(DependencyScan* scan, HtmlNode* node) {
  if (scan == nullptr || node == nullptr) return;
  // Depth first without recursion: a deep source cannot exhaust the stack.
  const HtmlNode* stop = node->parent;
  HtmlNode* at = node;
  while (at != nullptr) {
    if ((at->type == NodeStartTag || at->type == NodeEmptyTag) && at->element != nullptr && at->element[0] != '\0') {
      HandleElement(scan, at);
    }
    if (at->firstChild != nullptr) {
      at = at->firstChild;
      continue;
    }
    while (at != nullptr && at->next == nullptr) {
      at = at->parent;
      if (at == stop) at = nullptr;
    }
    if (at != nullptr) at = at->next;
  }
}

STATUS CollectXPageDependencies(DependencyScan* scan) {
  if (scan == nullptr) return nnstatus::kGeneralFailure;
  STATUS status = NOERROR;
  // Read before the parser's tables go: releasing them clears the totals.
  const bool errors = ParseHadErrors(scan);
  const bool warnings = ParserState().warningTotal > 0;
  if (!errors) {
    scan->import.conversionStatus = NOERROR;
    WalkXPageDependencies(scan, scan->import.parse.root);
    status = scan->import.conversionStatus;
  }
  if (scan->import.parse.lexer != nullptr) ReportMarkupAdvice(scan->import.parse.lexer);
  ReleaseParseTarget(&scan->import.parse);
  scan->import.parse.lexer = nullptr;
  scan->import.parse.root = nullptr;
  scan->import.parse.doclinkText = nullptr;
  ReleaseParserTables();
  if (errors) return 2;
  if (status != NOERROR) return status;
  return warnings ? 1 : NOERROR;
}

STATUS ScanDependencies(LSXLsiSession* session, DBHANDLE source, DBHANDLE target, const DBID* targetDbId,
                        const DBID* sourceReplicaId, const DBID* targetReplicaId, const char* xml,
                        DWORD length, const char* options) {
  if (xml == nullptr) return nnstatus::kGeneralFailure;
  if (target != NULLHANDLE && (sourceReplicaId == nullptr || targetReplicaId == nullptr)) {
    return nnstatus::kGeneralFailure;
  }
  std::unique_ptr<DependencyScan> scan(new (std::nothrow) DependencyScan{});
  if (!scan) return nnstatus::kNoMemory;
  InitHtmlImportContext(&scan->import, session);
  scan->sourceDb = source;
  scan->targetDb = target;
  scan->targetDbId = targetDbId;
  scan->sourceReplicaId = sourceReplicaId;
  scan->targetReplicaId = targetReplicaId;
  const std::string optionCopy = options != nullptr ? options : "";
  scan->import.parse.optionCopy = optionCopy.c_str();
  scan->overwrite = strcasecmp(OptionValueText(options, "Overwrite=").c_str(), "Yes") == 0 ? 1 : 0;
  scan->excluded = ExcludedNames(options);

  const DWORD n = length != 0 ? length : static_cast<DWORD>(std::strlen(xml));
  const std::uint16_t parsed = ParseXMLFromBuffer(xml, n, "indent", &scan->import);
  STATUS status = parsed == nnstatus::kNoMemory ? parsed : CollectXPageDependencies(scan.get());
  // A parse that failed outright scanned nothing, whatever it warned of.
  if (parsed != NOERROR && parsed != nnstatus::kNoMemory) status = 2;
  scan->import.parse.optionCopy = nullptr;
  ReleaseHtmlImportContext(&scan->import);
  if (status == 1) return NOERROR;
  if (status == 2) {
    AddInLogMessageText("LARIM: Design element source is not well-formed XML - no dependencies scanned",
                        nnstatus::kGeneralFailure);
    return nnstatus::kGeneralFailure;
  }
  return status;
}
