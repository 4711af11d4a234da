// NurvoRTChunk::AppendHTML: the session's package follows "Package=", then
// one walk of the HTML import at the target (html_import_operation.h).
#include "NurvoRTChunk.h"

#include "LSXLsiSession.h"
#include "chunk/html_import_operation.h"
#include "nnotes/status.h"
#include "session/option_string.h"
#include "session/session_globals.h"
#include "zipstorage.h"

#include <strings.h>

#include <string>

namespace {

constexpr WORD kHtmlSourceNone = 0;
constexpr std::size_t kPackagePathCompared = 256;

int SourceKind(const char* kind) {
  if (kind == nullptr || kind[0] == '\0' || strcasecmp(kind, "FILE") == 0) return kHtmlSourceFile;
  if (strcasecmp(kind, "URL") == 0) return kHtmlSourceUrl;
  if (strcasecmp(kind, "BodyContext") == 0) return kHtmlSourceBodyContext;
  if (strncasecmp(kind, "IN", 2) == 0) return kHtmlSourceInline;
  if (strcasecmp(kind, "NONE") == 0) return kHtmlSourceNone;
  return -1;
}

// The session's package after the options: the same path keeps it; another
// path, or none, closes it; a new path is loaded and opened for reading (a
// load that fails leaves an empty package).
void FollowPackage(LSXLsiSession* session, const char* options) {
  if (session == nullptr || session->Globals == nullptr) return;
  SessionObject*& slot = session->Globals->ZipPackage;
  auto* current = dynamic_cast<zipstorage*>(slot);
  bool given = false;
  const std::string path = OptionValueText(options, "Package=", &given);
  if (given && current != nullptr && current->Path() != nullptr &&
      strncasecmp(current->Path(), path.c_str(), kPackagePathCompared) == 0) {
    return;
  }
  if (slot != nullptr) {
    if (current != nullptr) current->CloseCurrentEntry();
    delete slot;
    slot = nullptr;
  }
  if (!given) return;
  auto* package = new zipstorage(session);
  slot = package;
  if (package->LoadArchiveFile(path.c_str()) == 0) package->OpenArchiveForReading();
}

}  // namespace

STATUS NurvoRTChunk::AppendHTML(const char* kind, const char* source, const char* options) {
  const int sourceKind = SourceKind(kind);
  if (sourceKind < 0) return nnstatus::kMissingArgument;
  StatusWord = NOERROR;
  FollowPackage(Session, options);
  if (sourceKind == kHtmlSourceNone || sourceKind == kHtmlSourceUrl) return StatusWord;
  RunWalk(kOpAppendHtml, static_cast<WORD>(sourceKind), 0, 0, 0, source, options);
  return StatusWord;
}
