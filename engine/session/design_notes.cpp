// CreateDesignElementNote (see design_notes.h). The $Info record of a new
// form, page, subform or shared field is the platform's record type 114 in
// canonical form: signature byte 134, the record's length byte, then the
// words 1, 0x80, 0, 0, 0, 1 and zeros for the rest.
#include "session/design_notes.h"

#include "LSXLsiSession.h"
#include "session/database_helpers.h"
#include "session/messages.h"

#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"
#include "nnotes/timedate.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The rows are filled by position. The last column becomes $Flags; null there marks the kind whose
// flags WriteNewNote picks by file extension and which also gets the file items. Creation takes
// the pattern and body item from its caller, not from this table.
constexpr DesignElementKind kKinds[] = {
    {"Form", "-U-W", "$Body", ""},
    {"Image Resource", "+i", "$ImageData", "34CiQ"},
    {"Page", "(+-*W", "$Body", "C34WQ"},
    {"Shared Field", "*", "$Body", ""},
    {"Subform", "+U", "$Body", "CUA3"},
    {"File Resource", "(+g=-/*", "$FileData", nullptr},
};

constexpr WORD kInfoRecordType = 114;
constexpr BYTE kInfoSignature = 134;
constexpr WORD kInfoWords = 12;
constexpr WORD kSharedFieldClass = NOTE_CLASS_FIELD;

// Resources get no $Info record. The spelling of the kind is compared without regard to case, as
// in FindDesignElementKind.
bool IsResource(const char* kind) {
  return strcasecmp(kind, "Image Resource") == 0 || strcasecmp(kind, "File Resource") == 0;
}

// The text from the name's last '.', or "" when it has none.
std::string Extension(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot != nullptr ? dot : "";
}

// The text after the last '/', else after the last '\'; the whole name
// when that part is empty.
std::string FilePart(const char* name) {
  // A backslash counts only when the name has no '/' at all. "img/logo.gif" gives "logo.gif", and
  // "img/" stays "img/" because nothing follows the separator.
  const char* cut = std::strrchr(name, '/');
  if (cut == nullptr) cut = std::strrchr(name, '\\');
  if (cut == nullptr || cut[1] == '\0') return name;
  return cut + 1;
}

bool ValidName(const char* name) {
  // The limit counts bytes, so characters that take several bytes use up more of it.
  if (name == nullptr || name[0] == '\0' || std::strlen(name) > kMaxDesignNameLength) return false;
  for (const char* c = name; *c != '\0'; ++c) {
    // The cast matters where char is signed: a byte such as 0xE4 would otherwise be negative, fall
    // below 0x20 and refuse names with accented letters.
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) return false;
  }
  return true;
}

STATUS AppendInfoRecord(LSXLsiSession* session, NOTEHANDLE note) {
  const WORD length = ODSLength(kInfoRecordType);
  // The platform reads as many bytes from host as its own layout of the type demands. The array
  // holds 12 words, 24 bytes, so another length is refused before anything is read or written.
  if (length != kInfoWords * sizeof(WORD)) return nnstatus::kGeneralFailure;
  // The first word packs signature and length: 134 | (24 << 8) is 0x1886. The initialiser names
  // seven words and the language sets the other five to zero.
  WORD host[kInfoWords] = {static_cast<WORD>(kInfoSignature | (length << 8)), 1, 0x80, 0, 0, 0, 1};
  void* at = session->ResultBuffer;
  // The call moves the pointer past what it wrote, which is why a separate variable is passed and
  // the append below starts from ResultBuffer again. Earlier content of that session buffer is
  // overwritten.
  ODSWriteMemory(&at, kInfoRecordType, host, 1);
  return NSFItemAppend(note, 0, "$Info", MAXWORD, TYPE_COMPOSITE, session->ResultBuffer, length);
}

// Writes the items of a new note of the kind; the first failing status.
STATUS WriteNewNote(LSXLsiSession* session, NOTEHANDLE note, const char* kind, const char* name,
                    const char* pattern) {
  const DesignElementKind* k = FindDesignElementKind(kind);
  // By now the note exists in memory only. The error makes CreateDesignElementNote skip the
  // update, so nothing of an unknown kind is stored.
  if (k == nullptr) return nnstatus::kUnsupported;
  // MAXWORD as the length tells the platform that the text ends at its NUL. Each later step runs
  // only while s is NOERROR, so the first failure is the one returned.
  STATUS s = NSFItemSetText(note, "$TITLE", name, MAXWORD);
  if (s == NOERROR && !IsResource(kind)) s = AppendInfoRecord(session, note);
  if (s == NOERROR) s = NSFItemSetText(note, "$DesignerVersion", "5", MAXWORD);
  const std::string extension = Extension(name);
  const bool css = strcasecmp(extension.c_str(), ".css") == 0;
  const bool html = strcasecmp(extension.c_str(), ".htm") == 0 || strcasecmp(extension.c_str(), ".html") == 0;
  if (s == NOERROR) {
    // A fixed entry in kKinds wins; otherwise the extension decides. "site.css" gets "D34C=Q",
    // "index.html" gets "345Cg>Q" and "data.bin" gets "345CgQ".
    const char* flags = k->flags != nullptr ? k->flags : css ? "D34C=Q" : html ? "345Cg>Q" : "345CgQ";
    s = NSFItemSetText(note, "$Flags", flags, MAXWORD);
  }
  const std::string file = FilePart(name);
  if (s == NOERROR && strcasecmp(kind, "Image Resource") == 0) {
    const NUMBER one = 1, zero = 0;
    s = NSFItemSetText(note, "$ImageNames", file.c_str(), MAXWORD);
    if (s == NOERROR) s = NSFItemSetNumber(note, "$ImagesWide", &one);
    if (s == NOERROR) s = NSFItemSetNumber(note, "$ImagesHigh", &one);
    if (s == NOERROR) s = NSFItemSetNumber(note, "$ImagesColorize", &zero);
  }
  if (s == NOERROR && k->flags == nullptr) {
    s = NSFItemSetText(note, "$FlagsExt", "D", MAXWORD);
    if (s == NOERROR) s = NSFItemSetText(note, "$FileNames", file.c_str(), MAXWORD);
    // Replaces the "5" set above for all kinds, so this has to stay after that step.
    if (s == NOERROR) s = NSFItemSetText(note, "$DesignerVersion", "6", MAXWORD);
    // Other extensions, ".css" among them, get no $MimeType item at all.
    const char* mime = html ? "text/html" : strcasecmp(extension.c_str(), ".txt") == 0 ? "text/plain" : nullptr;
    if (s == NOERROR && mime != nullptr) s = NSFItemSetText(note, "$MimeType", mime, MAXWORD);
    TIMEDATE now;
    OSCurrentTIMEDATE(&now);
    if (s == NOERROR) s = NSFItemSetTime(note, "$FileModDT", &now);
  }
  // The class follows the pattern, not the kind, and must agree with DesignClassOf, or a later
  // FindDesignNote with the same pattern would search another class than the one stored here.
  const WORD noteClass = std::strcmp(pattern, "*") == 0 ? kSharedFieldClass : NOTE_CLASS_FORM;
  if (s == NOERROR) NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
  return s;
}

} // namespace

// The result points into the static table, so it stays valid for the whole run and is not to be
// freed.
const DesignElementKind* FindDesignElementKind(const char* kind) {
  if (kind == nullptr) return nullptr;
  for (const DesignElementKind& k : kKinds) {
    if (strcasecmp(k.name, kind) == 0) return &k;
  }
  return nullptr;
}

STATUS CreateDesignElementNote(LSXLsiSession* session, const char* kind, const char* server, const char* path,
                               const char* name, const char* pattern, const char* bodyItem, int overwrite) {
  if (session == nullptr || kind == nullptr || pattern == nullptr || bodyItem == nullptr) {
    return nnstatus::kGeneralFailure;
  }
  // The name is checked before the database is opened, so a refusal has no handles to release.
  if (!ValidName(name)) {
    AddInLogMessageText("LARIM: Design element name refused (empty, over %u characters or with control characters)",
                        nnstatus::kGeneralFailure, kMaxDesignNameLength);
    return nnstatus::kGeneralFailure;
  }
  DBHANDLE db = NULLHANDLE;
  STATUS s = OpenDatabaseByName(session, server, path, &db);
  if (s != NOERROR) {
    if (MessageSuppressionFlag == 0) {
      // Null path and server are replaced because %s must not be given a null pointer.
      std::snprintf(session->ScratchBuffer1, LSXLsiSession::kScratchBufferSize,
                    "LARIM: Database '%s' on server '%s' could not be accessed.", path != nullptr ? path : "",
                    server != nullptr ? server : "");
      ReportMessage(session->ScratchBuffer1);
    }
    return s;
  }
  NOTEID found = 0;
  NOTEHANDLE note = NULLHANDLE;
  // The lookup's status is kept out of s. A miss is the normal way to a new note and must not look
  // like a failure further down.
  if (FindDesignNote(session, db, name, pattern, &found) == NOERROR && found != 0) {
    if (overwrite == 0) {
      if (MessageSuppressionFlag == 0) {
        std::snprintf(session->ScratchBuffer1, LSXLsiSession::kScratchBufferSize, "LARIM: %s '%s' already exists.",
                      kind, name);
        ReportMessage(session->ScratchBuffer1);
      }
      CloseNoteAndDatabase(db, NULLHANDLE);
      // An element left as it was counts as success, so the status alone does not tell the caller
      // whether anything was written.
      return NOERROR;
    }
    s = NSFNoteOpen(db, found, 0, &note);
    // The body goes; the element keeps every other item.
    if (s == NOERROR) NSFItemDelete(note, bodyItem, MAXWORD);
  } else {
    // The new note lives in memory until the shared NSFNoteUpdate below, which both branches
    // reach.
    s = NSFNoteCreate(db, &note);
    if (s == NOERROR) s = WriteNewNote(session, note, kind, name, pattern);
  }
  if (s == NOERROR) s = NSFNoteUpdate(note, 0);
  // Runs on success and failure alike. Its own result is dropped so that s still reports the first
  // failing step, and a note that was not opened is NULLHANDLE and skipped.
  CloseNoteAndDatabase(db, note);
  return s;
}
