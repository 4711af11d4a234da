// Chunk methods over graphics and files: bringing attachment-stored
// graphics inline and converting legacy bitmaps before a chunk is rendered;
// adding a graphic, an imported file or a file attachment at the target.
#include "NurvoRTChunk.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/building_operations.h"
#include "chunk/graphic_operations.h"
#include "chunk/insertion_operations.h"
#include "session/attachment_services.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "nnotes/attach.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

namespace {

constexpr char kInline[] = "inline";

bool HasAttachments(const NurvoRTItem* item) {
  return item != nullptr && item->NoteHandle != NULLHANDLE &&
         NSFItemInfo(item->NoteHandle, "$FILE", MAXWORD, nullptr, nullptr, nullptr, nullptr) == NOERROR;
}

// Operations of the file methods the pass has no step for yet (they
// answer 259 through the frame).
constexpr WORD kOpFileAttachment = 2812;
constexpr WORD kOpRenameAttachment = 2815;
// The priming walk's sub-code for an import (it changes nothing).
constexpr WORD kPrimingImport = 3;
// Counters of a free attachment name Att0.ext .. Att999.ext.
constexpr int kLastAttCounter = 999;

// The option-text step: the pass reads a copy of the method's option text
// as its current options while the walk runs.
class PassOptions {
 public:
  PassOptions(LSXLsiSession* session, const char* options) : session_(session) {
    if (options != nullptr) copy_ = options;
    session_->Globals->Pass.CurrentOptions = options != nullptr && options[0] != '\0' ? copy_.c_str() : nullptr;
  }
  ~PassOptions() { session_->Globals->Pass.CurrentOptions = nullptr; }
  PassOptions(const PassOptions&) = delete;
  PassOptions& operator=(const PassOptions&) = delete;

 private:
  LSXLsiSession* session_;
  std::string copy_;
};

// The file-name part of a path (after its last '\\' or '/'), control
// characters left out, at most 255 bytes.
std::string FileNamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  std::string out;
  for (const char* p = name; *p != '\0' && out.size() < kAttachmentNameMax; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F) out.push_back(*p);
  }
  return out;
}

bool NoteHasAttachment(NOTEHANDLE note, const std::string& name) {
  AttachmentRef found;
  return FindNamedAttachment(note, name.c_str(), static_cast<WORD>(name.size()), &found) == NOERROR;
}

// name, or when the note holds a file of that name the first free
// Att0.ext .. Att999.ext (ext: the name's own, from its last '.'); empty
// when none is free.
std::string FreeAttachmentName(NOTEHANDLE note, const std::string& name) {
  if (!NoteHasAttachment(note, name)) return name;
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 0; n <= kLastAttCounter; ++n) {
    const std::string candidate = "Att" + std::to_string(n) + extension;
    if (!NoteHasAttachment(note, candidate)) return candidate;
  }
  return "";
}

}  // namespace

// Letters: 'S' the storage walk (only when the note has attachments), 'B'
// the bitmap walk; none (null or empty) both. Case matters. The outcome is
// in the status word.
void NurvoRTChunk::ConvertBitmaps(const char* letters) {
  StatusWord = NOERROR;
  bool none = letters == nullptr || letters[0] == 0;
  bool storage = none || std::strchr(letters, 'S') != nullptr;
  bool bitmaps = none || std::strchr(letters, 'B') != nullptr;
  if (storage && HasAttachments(Item)) RunWalk(kOpGraphicStorage, kSubCodeStorageWalk, 0, 0, 0, kInline, nullptr);
  if (!bitmaps) return;
  STATUS storageStatus = StatusWord;
  RunWalk(kOpConvertBitmaps, 0, 0, 0, 0, none ? "" : letters, nullptr);
  if (StatusWord == NOERROR) StatusWord = storageStatus;
}

STATUS NurvoRTChunk::AppendGraphic(const char* kind, const char* source, const char* options) {
  enum { kFile, kUrl, kNothing } what;
  if (kind == nullptr || kind[0] == '\0' || strcasecmp(kind, "FILE") == 0) {
    what = kFile;
  } else if (strcasecmp(kind, "URL") == 0) {
    what = kUrl;
  } else if (strcasecmp(kind, "ATTACHMENT") == 0 || strcasecmp(kind, "BUFFER") == 0) {
    what = kNothing;
  } else {
    return nnstatus::kMissingArgument;
  }
  StatusWord = NOERROR;
  if (what == kNothing) return NOERROR;
  if (source == nullptr || source[0] == '\0') return nnstatus::kMissingArgument;
  if (what == kUrl) {
    RunWalk(kOpAppendGraphic, kGraphicLinkUrl, 0, 0, 0, source, options);
    return StatusWord;
  }
  bool attachGiven = false;
  const std::string attach = OptionValueText(options, "Attach=", &attachGiven);
  if (!attachGiven || strcasecmp(attach.c_str(), "no") == 0) {
    Session->Globals->PabIdBase = 0;
    PassOptions pass(Session, options);
    RunWalk(kOpImportFile, 1, 0, 0, 1, source, nullptr);
    return StatusWord;
  }
  NOTEHANDLE note = Item != nullptr ? Item->NoteHandle : NULLHANDLE;
  if (note == NULLHANDLE) return nnstatus::kItemNotConnected;
  const std::string name = FreeAttachmentName(note, FileNamePart(source));
  if (name.empty()) {
    AddInLogMessageText("%s: %s was not attached: Att0 to Att%d with its extension are all taken",
                        nnstatus::kFileExists, Session->ProductLabel, source, kLastAttCounter);
    StatusWord = nnstatus::kFileExists;
    return StatusWord;
  }
  STATUS status = NSFNoteAttachFile(note, nullptr, 0, source, name.c_str(), 0);
  if (status != NOERROR) {
    AddInLogMessageText("%s: %s could not be attached", status, Session->ProductLabel, source);
    StatusWord = status;
    return StatusWord;
  }
  RunWalk(kOpAppendGraphic, kGraphicLinkAttachment, 0, 0, 0, name.c_str(), options);
  // A graphic that was not written leaves no file behind.
  if (StatusWord != NOERROR) {
    char detached[kAttachmentNameMax + 1];
    std::snprintf(detached, sizeof detached, "%s", name.c_str());
    DetachAttachment(note, detached, sizeof detached, 0);
  }
  return StatusWord;
}

STATUS NurvoRTChunk::AppendImportFile(const char* path, const char* importType) {
  // Imported notes number their paragraph definitions above the item's.
  RunWalk(kOpPriming, kPrimingImport, 0, 0, 0, nullptr, nullptr);
  StatusWord = NOERROR;
  RunWalk(kOpImportFile, Session->Globals->PabIdBase, 0, 0, 0, path, importType);
  return StatusWord;
}

STATUS NurvoRTChunk::AppendFileAttachment(const char* path, const char* name, int flag, const char* options) {
  StatusWord = NOERROR;
  PassOptions pass(Session, options);
  RunWalk(kOpFileAttachment, flag != 0 ? 1 : 0, 0, 0, 0, path, name);
  return StatusWord;
}

STATUS NurvoRTChunk::RenameAttachment(const char* newName, int flag, const char* options) {
  StatusWord = NOERROR;
  PassOptions pass(Session, options);
  RunWalk(kOpRenameAttachment, flag != 0 ? 1 : 0, 0, 0, 0, nullptr, newName);
  return StatusWord;
}
