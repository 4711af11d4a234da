// Chunk methods over graphics and files: bringing attachment-stored
// graphics inline and converting legacy bitmaps before a chunk is rendered;
// adding a graphic, an imported file or a file attachment at the target.
#include "NurvoRTChunk.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/attachment_names.h"
#include "chunk/building_operations.h"
#include "chunk/chunk_pass.h"
#include "chunk/graphic_operations.h"
#include "chunk/graphic_properties.h"
#include "chunk/alternate_editor_operation.h"
#include "chunk/graphic_verification.h"
#include "chunk/insertion_operations.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/attachment_services.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "nnotes/attach.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>

#include <strings.h>

namespace {

// Starts passes over the chunk's records for graphics, imports and attachments. The methods check
// their arguments, put options or cleared result fields into the session, and call RunWalk with an
// operation code, a sub-code and up to two texts. Answers come back through StatusWord, the
// session's scratch and result buffers, or the pass globals, so these must be reset before a walk
// and read before the next one. Methods that run several walks depend on their order, since a
// later walk works on what an earlier one left.
constexpr char kInline[] = "inline";

// One $FILE item on the note is enough, whether or not a hotspot of this chunk refers to it.
bool HasAttachments(const NurvoRTItem* item) {
  return item != nullptr && item->NoteHandle != NULLHANDLE &&
         NSFItemInfo(item->NoteHandle, "$FILE", MAXWORD, nullptr, nullptr, nullptr, nullptr) == NOERROR;
}

// False when the item's records hold no bitmap header: the bitmap walk
// would only write every record back as it was. The records are loaded as
// the walk would load them.
bool MayHoldBitmaps(NurvoRTItem* item) {
  ItemRecords* records = item != nullptr ? ItemRecordsOf(item) : nullptr;
  // Without a record list nothing can be ruled out, so the answer is true and the walk still runs.
  if (records == nullptr) return true;
  for (RecordNode* node = NextRecord(records, nullptr); node != nullptr; node = NextRecord(records, node)) {
    if (node->Signature == cdsig::kBitmapHeader) return true;
  }
  return false;
}

// Operations of the file methods.
constexpr WORD kOpRefreshAttachmentIcon = 2814;
constexpr WORD kOpExpandPabDefs = 69;
// The priming walk's sub-code for an import (it changes nothing).
constexpr WORD kPrimingImport = 3;

// The option-text step: the pass reads a copy of the method's option text
// as its current options while the walk runs.
class PassOptions {
 public:
  // The text is copied so that the pointer in the globals stays valid for the life of this object,
  // even if the caller's text goes. Null and empty options both become null. The destructor sets
  // null instead of restoring an earlier value, so two of these must not overlap on one session,
  // and copying is forbidden because the first destructor would end the options for both.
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

}  // namespace

// Letters: 'S' the storage walk (only when the note has attachments), 'B'
// the bitmap walk; none (null or empty) both. Case matters. The outcome is
// in the status word.
void NurvoRTChunk::ConvertBitmaps(const char* letters) {
  StatusWord = NOERROR;
  bool none = letters == nullptr || letters[0] == 0;
  // "SB" runs both walks, while a text with neither capital, such as "s", runs none and leaves
  // StatusWord at NOERROR.
  bool storage = none || std::strchr(letters, 'S') != nullptr;
  bool bitmaps = none || std::strchr(letters, 'B') != nullptr;
  if (storage && HasAttachments(Item)) RunWalk(kOpGraphicStorage, kSubCodeStorageWalk, 0, 0, 0, kInline, nullptr);
  if (!bitmaps || !MayHoldBitmaps(Item)) return;
  // The storage walk's outcome is set aside so that a clean bitmap walk cannot hide it. When both
  // fail, the bitmap walk's status is the one reported.
  STATUS storageStatus = StatusWord;
  RunWalk(kOpConvertBitmaps, 0, 0, 0, 0, none ? "" : letters, nullptr);
  if (StatusWord == NOERROR) StatusWord = storageStatus;
}

// A null or empty kind means FILE; ATTACHMENT and BUFFER are accepted but do nothing. Errors found
// in the arguments are only in the return value, so callers must not rely on StatusWord for them.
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
  // Without the option, or with Attach=no, the file is imported into the text. Another value, such
  // as Attach=yes, stores it on the note and links to it.
  if (!attachGiven || strcasecmp(attach.c_str(), "no") == 0) {
    // No priming walk runs on this path, so the paragraph base is set to 0 here instead of keeping
    // an earlier value.
    Session->Globals->PabIdBase = 0;
    PassOptions pass(Session, options);
    RunWalk(kOpImportFile, 1, 0, 0, 1, source, nullptr);
    return StatusWord;
  }
  NOTEHANDLE note = Item != nullptr ? Item->NoteHandle : NULLHANDLE;
  if (note == NULLHANDLE) return nnstatus::kItemNotConnected;
  const std::string name = FreeAttachmentName(note, FileNamePart(source), source);
  if (name.empty()) {
    StatusWord = nnstatus::kFileExists;
    return StatusWord;
  }
  // The file must be on the note before the walk, which is given only the attachment's name to
  // link to.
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
  // The priming walk's status is dropped here. Its PabIdBase is read only in the next call, so the
  // two walks cannot change places.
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

// Renames by copying: find the old name, attach its bytes under the new one, point the hotspots to
// it, then detach whichever file is no longer wanted.
STATUS NurvoRTChunk::RenameAttachment(const char* newName, int flag, const char* options) {
  StatusWord = NOERROR;
  NOTEHANDLE note = Item != nullptr ? Item->NoteHandle : NULLHANDLE;
  std::string name = FileNamePart(newName != nullptr ? newName : "");
  if (note == NULLHANDLE || name.empty()) return nnstatus::kMissingArgument;
  PassOptions pass(Session, options);
  // The file of the chunk's first attachment hotspot.
  Session->ScratchBuffer1[0] = '\0';
  // This operation is used for its side result: it prints the stored name of the first file
  // hotspot into scratch buffer 1 and stops there. The time it looks up is ignored. With no such
  // hotspot the buffer stays empty, which is why it is cleared first.
  RunWalk(kOpAttachmentTime, 0, 0, 0, 0, nullptr, nullptr);
  const std::string old = Session->ScratchBuffer1;
  StatusWord = NOERROR;
  // Names that differ only in case count as equal, so changing just the case of a name does
  // nothing and succeeds.
  if (old.empty() || strcasecmp(old.c_str(), name.c_str()) == 0) {
    return old.empty() ? nnstatus::kMissingArgument : NOERROR;
  }
  name = FreeAttachmentName(note, name, newName);
  if (name.empty()) return nnstatus::kFileExists;
  // The same bytes under the new name; the old file goes once every
  // hotspot of the item names the new one.
  BYTE* bytes = nullptr;
  DWORD size = 0;
  STATUS status = ReadAttachment(note, old.c_str(), &bytes, &size, 0);
  if (status == NOERROR) status = AttachBuffer(Item->DatabaseHandle, note, name.c_str(), bytes, size);
  std::free(bytes);
  if (status != NOERROR) {
    AddInLogMessageText("%s: The attachment %s was not renamed", status, Session->ProductLabel, old.c_str());
    StatusWord = status;
    return status;
  }
  // The walk covers the whole item, not just this chunk, because hotspots outside the range may
  // name the same file and would lose it once it is detached.
  std::unique_ptr<NurvoRTChunk> everything(Item->DefineChunk("Everything"));
  status = everything != nullptr
               ? everything->RunWalk(kOpRenameAttachment, flag != 0 ? 1 : 0, 0, 0, 0, old.c_str(), name.c_str())
               : nnstatus::kNoMemory;
  char detached[kAttachmentNameMax + 1];
  // On success the old file goes, on failure the new copy, so one of the two is kept either way.
  std::snprintf(detached, sizeof detached, "%s", status == NOERROR ? old.c_str() : name.c_str());
  DetachAttachment(note, detached, sizeof detached, 0);
  if (status == NOERROR && Item->AutoSave != 0) NSFNoteUpdate(note, 0);
  StatusWord = status;
  return status;
}

// The counters and the fault list are cleared first, so a walk that reports nothing returns 0 with
// an empty list. Clearing the result buffer also discards a compiled formula held there.
WORD NurvoRTChunk::VerifyGraphics(WORD level) {
  Session->Globals->Pass.FirstTarget = 0;
  Session->Globals->Pass.SecondTarget = 0;
  Session->ResultLength = 0;  // the fault list
  Session->ResultBuffer[0] = '\0';
  RunWalk(kOpVerifyGraphics, level, 0, 0, 0, nullptr, nullptr);
  return static_cast<WORD>(Session->Globals->Pass.FirstTarget);
}

WORD NurvoRTChunk::FixupGraphics(WORD level, const char* text) {
  Session->Globals->Pass.FirstTarget = 0;
  Session->Globals->Pass.SecondTarget = 0;
  Session->ResultLength = 0;
  Session->ResultBuffer[0] = '\0';
  RunWalk(kOpFixupGraphics, level, 0, 0, 0, text, nullptr);
  return static_cast<WORD>(Session->Globals->Pass.FirstTarget);
}

// A walk can end with NOERROR and still have written no file, for instance when the chunk has no
// embedded object or its attachment is not in the note. FoundCount tells these cases from success.
STATUS NurvoRTChunk::ExtractOLEFile(const char* path, const char* text) {
  if (path == nullptr) return nnstatus::kMissingArgument;
  Session->Globals->Pass.FoundCount = 0;
  const STATUS status = RunWalk(kOpExtractObject, 0, 0, 0, 0, path, text);
  if (status != NOERROR) return status;
  return Session->Globals->Pass.FoundCount != 0 ? NOERROR : nnstatus::kMissingArgument;
}

// Linked graphics are brought inline and bitmaps converted before the export walk, which takes the
// first image header or bitmap header it meets. StatusWord is cleared in between, so trouble in
// the preparation does not count as an export failure.
STATUS NurvoRTChunk::ExportGraphic(const char* path, const char* text) {
  if (path == nullptr) return nnstatus::kMissingArgument;
  RunWalk(kOpGraphicStorage, kSubCodeStorageWalk, 0, 0, 0, kInline, nullptr);
  if (HasAttachments(Item)) RunWalk(kOpGraphicStorage, kSubCodeStorageWalk, 0, 0, 0, kInline, nullptr);
  RunWalk(kOpConvertBitmaps, 0, 0, 0, 0, "", nullptr);
  StatusWord = NOERROR;
  return RunWalk(kOpExportGraphic, 0, 0, 0, 0, path, text);
}

void NurvoRTChunk::ExpandPabDefs(const char* text) { RunWalk(kOpExpandPabDefs, 0, 0, 0, 0, text, nullptr); }

STATUS NurvoRTChunk::SwitchRTFieldToNotSaveAsMIME(const char* fieldName) {
  if (fieldName == nullptr || fieldName[0] == '\0') return nnstatus::kMissingArgument;
  // The sub-code carries the name's length, which the record step compares with the field's own.
  // The cap of 0xFFFF keeps the cast to WORD from losing bits.
  const size_t length = strnlen(fieldName, 0xFFFF);
  return RunWalk(kOpNotSavedAsMime, static_cast<WORD>(length), 0, 0, 0, fieldName, nullptr);
}

STATUS NurvoRTChunk::SwitchRTFieldsToHTMLEditor(int flag, const char* options, char* result) {
  StatusWord = NOERROR;
  PassOptions pass(Session, options);
  // Cleared so that the caller gets an empty result, not an earlier pass's text, when the walk
  // writes nothing.
  Session->ScratchBuffer1[0] = '\0';
  const STATUS status = RunWalk(kOpAlternateEditor, flag != 0 ? 1 : 0, 0, 0, 0, nullptr, nullptr);
  if (result != nullptr) std::strcpy(result, Session->ScratchBuffer1);
  return status;
}

STATUS NurvoRTChunk::ResetGraphicDimensions(int flag, const char* options) {
  StatusWord = NOERROR;
  PassOptions pass(Session, options);
  return RunWalk(kOpResetGraphicSize, flag != 0 ? 1 : 0, 0, 0, 0, nullptr, nullptr);
}

STATUS NurvoRTChunk::RefreshAttachmentIcon(int flag, const char* options) {
  StatusWord = NOERROR;
  PassOptions pass(Session, options);
  return RunWalk(kOpRefreshAttachmentIcon, flag != 0 ? 1 : 0, 0, 0, 0, nullptr, nullptr);
}
