// The item's HTML output: one routine (SaveAsHTMLInternal) prepares the
// item and hands the rendering to the chunk renderer, toward a file, the
// caller's buffer or a new item in the evaluation note; the entry points
// around it pick the destination. Outcomes are read from LastStatus and
// ErrorNumber afterwards.
//
// Option keys read here: EvalHandle=, MarkDelimitedHTML=, Overwrite=,
// CreateRTItem=, PassthruHTML=, and IncludeAsField= for the attachment.
#include "NurvoRTItem.h"

#include "NurvoRTChunk.h"
#include "chunk/host_callbacks.h"
#include "collection/item_output.h"
#include "codec/base64.h"
#include "item/item_backup.h"
#include "item/item_chunks.h"
#include "item/item_commit.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "session/attachment_services.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/output_file.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kDefaultHtmlFile[] = "export.htm";
constexpr char kActOnTextCache[] = "ActOnText";
// The renderer's work buffer: 65394 bytes, 8 bytes into the caller's
// buffer in buffer mode.
constexpr DWORD kWorkCapacity = 65394;
constexpr DWORD kBufferOffset = 8;
constexpr DWORD kAttachmentBlockSize = 65406;
// Item mode: the text 16 bytes in, with room behind it for the end record
// and a pad byte at full length.
constexpr DWORD kItemTextOffset = 16;
constexpr DWORD kItemBlockSize = kItemTextOffset + kWorkCapacity + 16;
// Text that goes through a callback goes there whole, the last piece too.
constexpr char kToEvent[] = "OutputToEvent=Yes OutputAllToEvent=Yes";
// Text of one text record: its length word must hold the 8-byte header, the
// text and a pad byte.
constexpr std::size_t kMaxRecordText = 0xFFFF - 8 - 1;
// Text handed to one AppendText: far below what one text record holds.
constexpr std::size_t kMaxPiece = 16000;
constexpr WORD kSigText = 0xFF85;
constexpr WORD kSigHtmlBegin = 0xFFCC;
constexpr WORD kSigHtmlEnd = 0xFFCD;
constexpr WORD kSigGraphic = 153;
constexpr WORD kSigImageHeader = 125;
constexpr WORD kSigHotspotBegin = 0xFFA9;

const char* Label(const NurvoRTItem* item) {
  return item->Session != nullptr ? item->Session->ProductLabel : "Larim";
}

std::string OptionText(const char* text, WORD length) {
  if (text == nullptr) return {};
  if (length == 0) return text;
  return std::string(text, strnlen(text, length));
}

std::string OptionValue(const std::string& options, const char* key, bool* present = nullptr) {
  return ItemOutputOption(options, key, present);
}

bool IsYes(const std::string& value) { return strcasecmp(value.c_str(), "Yes") == 0; }

void PutWord(BYTE* at, WORD value) {
  at[0] = static_cast<BYTE>(value & 0xFF);
  at[1] = static_cast<BYTE>(value >> 8);
}

void PutDword(BYTE* at, DWORD value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

WORD GetWord(const BYTE* at) { return static_cast<WORD>(at[0] | at[1] << 8); }

// Everything the renderer hands a collecting callback during one call of
// this thread (item mode without a rich-text item, the attachment).
thread_local std::string* collectedText = nullptr;

void CollectText(NurvoRTChunk*, const char* text, DWORD length) {
  if (collectedText != nullptr && text != nullptr) collectedText->append(text, length);
}

// Item mode: the renderer's pieces are regrouped into runs of whole lines,
// each run followed by a new line of the new item, so that no new line
// falls inside a word or a tag. What is left at the end goes last.
thread_local std::string* pendingLine = nullptr;

void AppendLine(NurvoRTChunk* chunk, const char* text, std::size_t length) {
  while (length > 0) {
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
    if (length == 0) break;
    std::size_t piece = length <= kMaxPiece ? length : kMaxPiece;
    // Text longer than a run is cut after a line end, else after a tag's
    // end or a blank where there is one, never inside a UTF-8 sequence.
    if (piece < length) {
      std::size_t at = piece;
      while (at > piece / 2 && text[at - 1] != '\n') --at;
      if (at == piece / 2) {
        at = piece;
        while (at > piece / 2 && text[at - 1] != '>' && text[at - 1] != ' ') --at;
      }
      if (at > piece / 2) piece = at;
      while (piece > 1 && (static_cast<BYTE>(text[piece]) & 0xC0) == 0x80) --piece;
    }
    std::size_t handed = piece;
    while (handed > 0 && (text[handed - 1] == '\r' || text[handed - 1] == '\n')) --handed;
    if (handed > 0) AppendToCollectionChunk(chunk, text, static_cast<DWORD>(handed));
    text += piece;
    length -= piece;
  }
}

void AppendWholeLines(NurvoRTChunk* chunk, const char* text, DWORD length) {
  if (pendingLine == nullptr || text == nullptr) return;
  pendingLine->append(text, length);
  // Whole lines go together, as many as a run holds: the new item grows by
  // few appends, each ending at a line end.
  std::size_t start = 0;
  while (pendingLine->size() - start > kMaxPiece) {
    const std::size_t end = pendingLine->rfind('\n', start + kMaxPiece);
    if (end == std::string::npos || end < start) break;
    AppendLine(chunk, pendingLine->data() + start, end - start);
    start = end + 1;
  }
  pendingLine->erase(0, start);
}

// The platform block of item mode, freed on every exit.
class PlatformBlock {
 public:
  PlatformBlock() = default;
  ~PlatformBlock() {
    if (data_ != nullptr) OSUnlockObject(handle_);
    if (handle_ != NULLHANDLE) OSMemFree(handle_);
  }
  PlatformBlock(const PlatformBlock&) = delete;
  PlatformBlock& operator=(const PlatformBlock&) = delete;
  STATUS Allocate(DWORD size) {
    STATUS status = OSMemAlloc(0x8000, size, &handle_);
    if (status != NOERROR) return status;
    data_ = static_cast<char*>(OSLockObject(handle_));
    if (data_ == nullptr) return nnstatus::kNoMemory;
    std::memset(data_, 0, size);
    return NOERROR;
  }
  char* data() const { return data_; }

 private:
  char* data_ = nullptr;
  DHANDLE handle_ = NULLHANDLE;
};

// PassthruHTML= on a new rich-text item: "ALL" marks the whole item as
// pass-through HTML, "Text" each run that holds more than blanks; any other
// value marks nothing.
STATUS MarkPassthru(NurvoRTItem* output, const std::string& mode) {
  const auto mark = [](NurvoRTChunk* chunk) -> STATUS {
    if (chunk->SetPropertyNumber("PassthruHTML", -1) == 1) return NOERROR;
    return chunk->StatusWord != NOERROR ? chunk->StatusWord : nnstatus::kGeneralFailure;
  };
  if (strcasecmp(mode.c_str(), "ALL") == 0) {
    LSXLsiSession* session = output->Session;
    NurvoRTChunk* target = session != nullptr && session->Globals != nullptr ? session->Globals->HtmlTargetChunk : nullptr;
    if (target == nullptr) target = output->DefaultChunk;
    return target != nullptr ? mark(target) : nnstatus::kGeneralFailure;
  }
  if (strcasecmp(mode.c_str(), "Text") != 0) return NOERROR;
  NurvoRTChunk* runs = output->DefineChunk("NonBlankText 1");
  if (runs == nullptr) return nnstatus::kGeneralFailure;
  STATUS status = NOERROR;
  for (bool more = runs->Exists() != 0; more && status == NOERROR; more = runs->GetNextTarget(1) != 0) {
    status = mark(runs);
  }
  delete runs;
  return status;
}

// Sets the calling item's binding state back when the call ends.
struct TargetChunkSlot {
  LSXLsiSession* session;
  ~TargetChunkSlot() {
    if (session != nullptr && session->Globals != nullptr) session->Globals->HtmlTargetChunk = nullptr;
  }
};

// The default text record of the item (header and font) in front of text,
// padded to an even length: the stored form of one text record.
void AppendTextRecord(std::string* value, FONTID font, const char* text, std::size_t length) {
  DWORD recordLength = static_cast<DWORD>(8 + length);
  BYTE header[8];
  PutWord(header, kSigText);
  PutWord(header + 2, static_cast<WORD>(recordLength + (recordLength & 1)));
  PutDword(header + 4, font);
  value->append(reinterpret_cast<const char*>(header), sizeof header);
  value->append(text, length);
  if (recordLength & 1) value->push_back('\0');
}

void AppendMarkRecord(std::string* value, WORD signature) {
  BYTE record[8] = {};
  PutWord(record, signature);
  PutWord(record + 2, 8);
  value->append(reinterpret_cast<const char*>(record), sizeof record);
}

} // namespace

std::string ItemOutputOption(const std::string& options, const char* key, bool* present) {
  std::vector<char> value(kOptionValueSize);
  const int found = options.empty() ? 0 : GetOptionValue(options.c_str(), key, value.data());
  if (present != nullptr) *present = found != 0;
  return found != 0 ? std::string(value.data()) : std::string();
}

bool ReadEvalHandle(const std::string& value, NOTEHANDLE* note) {
  char* end = nullptr;
  errno = 0;
  const unsigned long handle = std::strtoul(value.c_str(), &end, 10);
  if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) || end == nullptr || *end != '\0' ||
      errno != 0 || handle > 0xFFFFFFFFul) {
    return false;
  }
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(static_cast<NOTEHANDLE>(handle), _NOTE_DB, &db);
  if (db == NULLHANDLE) return false;
  *note = static_cast<NOTEHANDLE>(handle);
  return true;
}

// The pending records, loaded or committed and loaded again; false (263,
// 20014) when the item has none to give.
namespace {

// MarkDelimitedHTML=Yes: the delimiters "[<" and ">]" of embedded HTML are
// highlighted (bold black, runs not merged) for one rendering. The stored
// item, the records and the two properties are put back when the rendering
// ends, so the call leaves the item as it found it.
class DelimiterMarks {
 public:
  explicit DelimiterMarks(NurvoRTItem* item)
      : item_(item), stored_(item->NoteHandle, item->ItemName), modified_(item->Modified) {
    const char* font = item->HighlightFont;
    const WORD merge = item->AutoMergeText;
    item->AutoMergeText = 0;
    item->HighlightFont = kMarkFont;
    item->DefaultChunk->HighlightText("[<", 2);
    item->DefaultChunk->HighlightText(">]", 2);
    const STATUS status = item->DefaultChunk->StatusWord;
    if (status != NOERROR) {
      AddInLogMessageText("%s: HTML output: the delimiters of embedded HTML could not be marked", status,
                          Label(item));
    }
    if (item->State != nullptr && item->State->PendingRecords == nullptr) {
      item->State->PendingRecords =
          LoadItemRecords(item, 0, nullptr, item->NoteHandle, item->ItemName.c_str());
    }
    item->HighlightFont = font;
    item->AutoMergeText = merge;
  }
  ~DelimiterMarks() {
    RTItemState* state = item_->State;
    if (state != nullptr && state->PendingRecords != nullptr && item_->Session != nullptr) {
      FreeItemRecords(item_->Session, state->PendingRecords);
      NurvoDealloc(item_->Session, state->PendingRecords);
      state->PendingRecords = nullptr;
    }
    if (const STATUS status = stored_.Restore(); status != NOERROR) {
      AddInLogMessageText("%s: HTML output: item %s not put back after marking its embedded HTML", status,
                          Label(item_), item_->ItemName.c_str());
      item_->LastStatus = status;
    }
    item_->Modified = modified_;
  }
  DelimiterMarks(const DelimiterMarks&) = delete;
  DelimiterMarks& operator=(const DelimiterMarks&) = delete;

 private:
  static constexpr char kMarkFont[] = "Bold Black";
  NurvoRTItem* item_;
  ItemBackup stored_;
  WORD modified_;
};

}  // namespace

bool NurvoRTItem::PrepareRecordsForOutput() {
  if (State == nullptr) {
    LastStatus = nnstatus::kNoMemory;
    ErrorNumber = nnstatus::kEngineImportFailed;
    return false;
  }
  if (State->PendingRecords != nullptr && CacheRecords != 0) {
    // Records that could not be written leave the item's old value, which
    // would be written out in place of what the caller appended.
    if (const STATUS status = CommitPendingRecords(this); status != NOERROR) {
      LastStatus = status;
      ErrorNumber = nnstatus::kEngineImportFailed;
      return false;
    }
    if (State->PendingRecords == nullptr) {
      State->PendingRecords = LoadItemRecords(this, 0, nullptr, NoteHandle, ItemName.c_str());
    }
  }
  if (State->PendingRecords == nullptr) {
    State->PendingRecords = LoadItemRecords(this, 0, nullptr, NoteHandle, ItemName.c_str());
  }
  if (State->PendingRecords == nullptr) {
    LastStatus = nnstatus::kNoMemory;
    ErrorNumber = nnstatus::kEngineImportFailed;
    return false;
  }
  return true;
}

void NurvoRTItem::SaveAsHTMLInternal(const char* nameIn, const char* format, const char* optionsIn,
                                     WORD optionLength, char* buffer, DWORD* length, int toFile,
                                     NurvoCollection* collection, void* actOnText, void* queryLinkData,
                                     const ORIGINATORID* originator, WORD databaseNumber, WORD* attachmentCount,
                                     WORD* graphicCount) {
  if (attachmentCount != nullptr) *attachmentCount = 0;
  if (graphicCount != nullptr) *graphicCount = 0;
  const bool fileMode = toFile != 0;
  const bool bufferMode = !fileMode && buffer != nullptr;
  const bool itemMode = !fileMode && !bufferMode;
  // The length is output only, 0 on every return.
  struct LengthReset {
    DWORD* length;
    ~LengthReset() {
      if (length != nullptr) *length = 0;
    }
  } lengthReset{length};

  std::string name = nameIn != nullptr ? nameIn : "";
  if (name.empty()) name = fileMode ? kDefaultHtmlFile : ItemName;
  if (name.empty()) {
    LastStatus = nnstatus::kNotFound;
    ErrorNumber = nnstatus::kEngineImportFailed;
    return;
  }
  const std::string options = OptionText(optionsIn, optionLength);
  bool evalGiven = false;
  const std::string evalHandle = OptionValue(options, "EvalHandle=", &evalGiven);
  if (evalGiven) {
    NOTEHANDLE note = NULLHANDLE;
    if (!ReadEvalHandle(evalHandle, &note)) {
      LastStatus = nnstatus::kGeneralFailure;
      AddInLogMessageText("%s: HTML output: EvalHandle= '%s' does not name an open note", LastStatus, Label(this),
                          evalHandle.c_str());
      return;
    }
    EvalNoteHandle = note;
  } else if (EvalNoteHandle == NULLHANDLE) {
    EvalNoteHandle = NoteHandle;
  }
  const bool markDelimited = IsYes(OptionValue(options, "MarkDelimitedHTML="));
  const bool createRT = strcasecmp(OptionValue(options, "CreateRTItem=").c_str(), "No") != 0;
  bool passthruGiven = false;
  const std::string passthru = OptionValue(options, "PassthruHTML=", &passthruGiven);
  if (NoteHandle == NULLHANDLE || ItemName.empty()) {
    LastStatus = nnstatus::kItemNotConnected;
    ErrorNumber = nnstatus::kEngineImportFailed;
    AddInLogMessageText("%s: HTML output: the item is not bound to a note", LastStatus, Label(this));
    return;
  }
  if (!PrepareRecordsForOutput()) return;

  PlatformBlock block;
  if (itemMode) {
    if (STATUS status = block.Allocate(kItemBlockSize); status != NOERROR) {
      LastStatus = status;
      ErrorNumber = nnstatus::kEngineImportFailed;
      return;
    }
  }
  if (IsConnected != 0) AttachDefaultChunk();
  std::optional<DelimiterMarks> marks;
  if (markDelimited && DefaultChunk != nullptr && DefaultChunk->Item == this) marks.emplace(this);

  FILE* file = nullptr;
  char* workBuffer = nullptr;
  void* callback = actOnText;
  NurvoRTItem* output = nullptr;
  std::string collected;
  std::string pending;
  TargetChunkSlot slot{nullptr};
  if (fileMode) {
    file = OpenOutputStream(name.c_str(), "w");
    if (file == nullptr) {
      const std::string line = "LARIM: Export to HTML filename '" + name + "' invalid";
      ReportMessage(line.c_str());
      LastStatus = nnstatus::kNotFound;
      ErrorNumber = nnstatus::kNotFound;
      return;
    }
  } else if (bufferMode) {
    workBuffer = buffer + kBufferOffset;
  } else {
    if (NSFItemIsPresent(EvalNoteHandle, name.c_str(), static_cast<WORD>(name.size())) &&
        !IsYes(OptionValue(options, "Overwrite="))) {
      LastStatus = nnstatus::kTargetItemExists;
      ErrorNumber = nnstatus::kEngineImportFailed;
      return;
    }
    while (NSFItemDelete(EvalNoteHandle, name.c_str(), static_cast<WORD>(name.size())) == NOERROR) {
    }
    if (State != nullptr) State->ContainerType = 0;
    workBuffer = block.data() + kItemTextOffset;
    if (createRT) {
      output = new NurvoRTItem(Session);
      if (output->CreateBackend(EvalNoteHandle, name.c_str(), 1) != NOERROR) {
        delete output;
        return;
      }
      output->EnsureDefaultChunk();
      if (output->DefaultChunk == nullptr || Session == nullptr || Session->Globals == nullptr) {
        delete output;
        return;
      }
      Session->Globals->HtmlTargetChunk = output->DefaultChunk;
      slot.session = Session;
      output->CacheRecords = 1;
      pendingLine = &pending;
      callback = reinterpret_cast<void*>(&AppendWholeLines);
    } else {
      collectedText = &collected;
      callback = reinterpret_cast<void*>(&CollectText);
    }
  }

  if ((attachmentCount != nullptr && graphicCount != nullptr) && State != nullptr) {
    for (RecordNode* node = NextRecord(State->PendingRecords, nullptr); node != nullptr;
         node = NextRecord(State->PendingRecords, node)) {
      if (node->Signature == kSigGraphic) {
        ++*graphicCount;
      } else if (node->Signature == kSigHotspotBegin && node->Length >= 12 && node->Data != nullptr) {
        const WORD type = GetWord(node->Data + 4);
        if ((type == 4 || type == 10) && GetWord(node->Data + 10) != 0) ++*attachmentCount;
      }
    }
  }

  // The caller's callback may be told otherwise by the caller's options;
  // the engine's own collectors take every piece.
  std::string renderOptions = options;
  if (callback != nullptr) {
    const bool own = callback != actOnText || actOnText == reinterpret_cast<void*>(&AppendToActOnTextCache) ||
                     actOnText == reinterpret_cast<void*>(&CollectText);
    renderOptions = own ? std::string(kToEvent) + " " + options : options + " " + kToEvent;
  }
  STATUS rendered = NOERROR;
  DWORD capacity = kWorkCapacity;
  if (IsConnected != 0 && DefaultChunk != nullptr && DefaultChunk->Item == this) {
    char nameBuffer[260] = {};
    DWORD iconFlags[4] = {};
    DWORD iconExtra = 0;
    DefaultChunk->StatusWord = NOERROR;
    // The length given, so the renderer keeps its copy of the options and
    // reads the keys it takes from there (Extension=, Postscript=).
    const WORD renderLength = renderOptions.size() < 0xFFFF ? static_cast<WORD>(renderOptions.size()) : 0;
    DefaultChunk->GenerateHTMLToMime(0, 0, format, renderOptions.c_str(), renderLength, workBuffer,
                                     &capacity, 2, nameBuffer, file, name.c_str(), collection, callback,
                                     queryLinkData, iconFlags, &iconExtra, nullptr, originator, databaseNumber);
    rendered = DefaultChunk->StatusWord;
    // What stayed in the work buffer goes through the callback as well.
    if (callback != nullptr && workBuffer != nullptr && capacity > 0 && capacity <= kWorkCapacity) {
      reinterpret_cast<ActOnTextRoutine>(callback)(DefaultChunk, workBuffer, capacity);
    }
  } else {
    rendered = nnstatus::kItemNotConnected;
    AddInLogMessageText("%s: HTML output: the item has no bound chunk to render", rendered, Label(this));
  }
  pendingLine = nullptr;
  collectedText = nullptr;

  if (fileMode) {
    if (FinishOutputFile(file, name.c_str(), Label(this)) != NOERROR) {
      LastStatus = nnstatus::kFileIo;
      return;
    }
  } else if (itemMode && output != nullptr) {
    if (!pending.empty() && output->DefaultChunk != nullptr) AppendLine(output->DefaultChunk, pending.data(), pending.size());
    const STATUS marked = MarkPassthru(output, passthru);
    // Records that could not be written leave the new item without the
    // rendering: that is no item made.
    STATUS committed = CommitPendingRecords(output);
    if (committed == NOERROR) committed = output->LastStatus;
    delete output;
    if (committed != NOERROR) LastStatus = committed;
    if (marked != NOERROR) {
      LastStatus = marked;
      AddInLogMessageText("%s: HTML output: PassthruHTML=%s could not mark item %s", marked, Label(this),
                          passthru.c_str(), name.c_str());
    }
  } else if (itemMode) {
    // Without a callback the text stayed in the work buffer.
    if (collected.empty() && capacity > 0 && workBuffer != nullptr) collected.assign(workBuffer, capacity);
    std::string value;
    const bool marks = passthruGiven && strcasecmp(passthru.c_str(), "No") != 0;
    if (marks) AppendMarkRecord(&value, kSigHtmlBegin);
    for (std::size_t at = 0; at < collected.size() || at == 0; at += kMaxRecordText) {
      const std::size_t n = collected.size() - at < kMaxRecordText ? collected.size() - at : kMaxRecordText;
      AppendTextRecord(&value, DefaultFont, collected.data() + at, n);
      if (collected.empty()) break;
    }
    if (marks) AppendMarkRecord(&value, kSigHtmlEnd);
    const STATUS status = NSFItemAppend(EvalNoteHandle, 0, name.c_str(), static_cast<WORD>(name.size()),
                                        TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size()));
    if (status != NOERROR) {
      LastStatus = status;
      AddInLogMessageText("%s: HTML output: item %s not written", status, Label(this), name.c_str());
      return;
    }
  }
  if (rendered != NOERROR) LastStatus = rendered;
}

void NurvoRTItem::GenerateHTMLForRTItem(WORD id, const char* format, const char* options, WORD optionLength,
                                        char* buffer, DWORD* length, void* actOnText, void* queryLinkData,
                                        WORD* attachmentCount, WORD* graphicCount) {
  if (buffer == nullptr || length == nullptr) return;
  if (actOnText == nullptr) {
    if (id == 0 && Session != nullptr) Session->CleanUpCachedStuff(kActOnTextCache);
    actOnText = reinterpret_cast<void*>(&AppendToActOnTextCache);
  }
  const std::string name = std::to_string(id);
  SaveAsHTMLInternal(name.c_str(), format, options, optionLength, buffer, length, 0, nullptr, actOnText,
                     queryLinkData, nullptr, 0, attachmentCount, graphicCount);
}

void NurvoRTItem::ExportToHTML(const char* fileName, const char* format, const char* options, WORD optionLength,
                               void* queryLinkData) {
  SaveAsHTMLInternal(fileName, format, options, optionLength, nullptr, nullptr, 1, nullptr, nullptr, queryLinkData,
                     nullptr, 0, nullptr, nullptr);
}

void NurvoRTItem::ConvertToHTML(const char* itemName, const char* format, const char* options, WORD optionLength,
                                void* queryLinkData) {
  JournalDebugLevel = GetJournalDebugLevel();
  SaveAsHTMLInternal(itemName, format, options, optionLength, nullptr, nullptr, 0, nullptr, nullptr, queryLinkData,
                     nullptr, 0, nullptr, nullptr);
}

void NurvoRTItem::ExportToHTMLAttachment(const char* fileName, const char* format, const char* options,
                                         WORD optionLength, void* queryLinkData) {
  // The whole rendering: the pieces go through a collecting callback, not
  // only what one buffer holds.
  std::vector<char> block(kAttachmentBlockSize, '\0');
  std::string collected;
  collectedText = &collected;
  SaveAsHTMLInternal(fileName, format, options, optionLength, block.data(), nullptr, 0, nullptr,
                     reinterpret_cast<void*>(&CollectText), queryLinkData, nullptr, 0, nullptr, nullptr);
  collectedText = nullptr;
  if (collected.empty()) collected.assign(block.data() + kBufferOffset, strnlen(block.data() + kBufferOffset, kWorkCapacity));
  if (collected.empty()) return;
  const std::string optionText = OptionText(options, optionLength);
  const NOTEHANDLE note = EvalNoteHandle != NULLHANDLE ? EvalNoteHandle : NoteHandle;
  STATUS status = NOERROR;
  if (IsYes(OptionValue(optionText, "IncludeAsField="))) {
    NSFItemDelete(note, "HTML", 4);
    status = NSFItemAppend(note, 0, "HTML", 4, TYPE_TEXT, collected.data(), static_cast<DWORD>(collected.size()));
  } else {
    const std::string name = fileName != nullptr && fileName[0] != '\0' ? fileName : kDefaultHtmlFile;
    status = AttachBuffer(DatabaseHandle, note, name.c_str(), collected.data(), static_cast<DWORD>(collected.size()));
  }
  if (status != NOERROR) {
    LastStatus = status;
    AddInLogMessageText("%s: HTML output: the HTML was not stored in the note", status, Label(this));
  }
}

int NurvoRTItem::RetrieveImageForHTML(WORD imageNumber, DWORD* length) {
  if (length != nullptr) *length = 0;
  if (Session != nullptr) Session->CleanUpCachedStuff(kActOnTextCache);
  if (imageNumber == 0) return 0;
  if (EvalNoteHandle == NULLHANDLE) EvalNoteHandle = NoteHandle;
  if (NoteHandle == NULLHANDLE || ItemName.empty()) return 0;
  if (!PrepareRecordsForOutput()) return 0;
  if (IsConnected == 0) return 0;
  AttachDefaultChunk();
  if (DefaultChunk == nullptr || DefaultChunk->Item != this) return 0;
  WORD count = 0;
  for (RecordNode* node = NextRecord(State->PendingRecords, nullptr); node != nullptr;
       node = NextRecord(State->PendingRecords, node)) {
    if (node->Signature != kSigGraphic || ++count != imageNumber) continue;
    RecordNode* header = NextRecord(State->PendingRecords, node);
    if (header == nullptr || header->Signature != kSigImageHeader) return 0;
    const DWORD produced = Base64ImageToCache(Session, kActOnTextCache, header, 1, 1);
    if (length != nullptr) *length = produced;
    return 1;
  }
  return 0;
}
