// The MIME writer's entry points: arguments, output modes, option keys and
// settings, and the order of its phases.
//
// A call decides its output (stream, file, caller buffer or itemize), reads
// its settings and options, prepares the item and its header note, and
// writes the mbox separator line and the header block, or, under JSON=, the
// head of a JSON tree. An item stored as MIME parts is written as it
// stands: as MIME text, or as the objects of the JSON tree.
//
// For a collection export the caller's act-on-text routine is the
// collection's for the call (the caller's own is put back at the end), the
// message has no mbox line, and its rendering sees the collection (links,
// markers, the slot's databases, decorations).
//
// Option keys read here (writer options): Envelope=, CacheJournalHeader=,
// UseAttachedImages=, QuotedPrintable=, ContentTransferEncoding=, charset=,
// JSON=, CVTB=, FileHandling= and the header keys of header_block.cpp; from
// the HTML options: EvalHandle= and DataImages=. notes.ini: ZELKResolveINET,
// ZELKJournalGroups, ZELKJournalHeaderGroups, ZELKIncludeDraftMsgs,
// ZELKInternetDomain.
#include "NurvoRTItem.h"

#include "NurvoRTChunk.h"
#include "chunk/chunk_state.h"
#include "chunk/host_callbacks.h"
#include "item/item_commit.h"
#include "item/item_state.h"
#include "mime/header_block.h"
#include "mime/item_text.h"
#include "mime/journal_header.h"
#include "mime/mime_body.h"
#include "mime/mime_itemize.h"
#include "mime/mbox_stream.h"
#include "mime/mime_output.h"
#include "mime/part_header.h"
#include "mime/reuse_options.h"
#include "mime/stored_mime.h"
#include "session/collection_services.h"
#include "session/json_text.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/output_file.h"
#include "records/record_list.h"
#include "session/session_globals.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kDefaultFile[] = "export.mht";
constexpr char kStdoutPrefix[] = "<stdout>.";
constexpr char kActOnTextCache[] = "ActOnText";
// The work block of one call, from the platform allocator.
constexpr DWORD kWorkBlockSize = 65406;
enum class Mode { Stream, File, Buffer, Itemize };

const char* Label(NurvoRTItem* item) {
  return item->Session != nullptr ? item->Session->ProductLabel : "Larim";
}

// A notes.ini number: its decimal value when the text is not empty, else def.
int IniNumber(const char* name, int def) {
  char text[32] = {};
  if (OSGetEnvironmentString(name, text, sizeof text) == FALSE || text[0] == '\0') return def;
  return std::atoi(text);
}

// An option string of length bytes (0: up to its terminator) as a text.
std::string OptionText(const char* text, WORD length) {
  if (text == nullptr) return {};
  if (length == 0) return text;
  return std::string(text, strnlen(text, length));
}

std::string OptionValue(const std::string& options, const char* key, bool* present = nullptr) {
  std::vector<char> value(kOptionValueSize);
  int found = GetOptionValue(options.c_str(), key, value.data());
  if (present != nullptr) *present = found != 0;
  return found != 0 ? std::string(value.data()) : std::string();
}

// The platform memory block of one call, released on every exit.
class WorkBlock {
 public:
  WorkBlock() = default;
  ~WorkBlock() {
    if (handle_ != NULLHANDLE) OSMemFree(handle_);
  }
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
  STATUS Allocate() { return OSMemAlloc(0, kWorkBlockSize, &handle_); }

 private:
  DHANDLE handle_ = NULLHANDLE;
};

// Stores a routine in the collection's act-on-text slot for one call and
// puts back the one it held.
class CollectionTextSlot {
 public:
  CollectionTextSlot(NurvoCollection* collection, void* routine) : collection_(collection) {
    const CollectionServices* services = StoredCollectionServices();
    if (collection_ == nullptr || services == nullptr) {
      collection_ = nullptr;
      return;
    }
    saved_ = services->GetActOnText(collection_);
    services->SetActOnText(collection_, routine);
  }
  ~CollectionTextSlot() {
    if (collection_ != nullptr) StoredCollectionServices()->SetActOnText(collection_, saved_);
  }
  CollectionTextSlot(const CollectionTextSlot&) = delete;
  CollectionTextSlot& operator=(const CollectionTextSlot&) = delete;

 private:
  NurvoCollection* collection_;
  void* saved_ = nullptr;
};

// Closes what the call opened and leaves the caller's stream open.
struct OpenStreams {
  FILE* File = nullptr;     // a file the writer opened
  FILE* Mbox = nullptr;     // the quoting stream over the output
  FILE* Caller = nullptr;   // the caller's stream or standard output
  ~OpenStreams() {
    if (Mbox != nullptr) std::fclose(Mbox);
    if (File != nullptr) std::fclose(File);
    if (Caller != nullptr) std::fflush(Caller);
  }
};

// The header note: EvalHandle= names an open note; else the one an
// earlier call left on the item while it is still open; else the item's.
bool ChooseHeaderNote(NurvoRTItem* item, const std::string& htmlOptions, NOTEHANDLE* note) {
  bool present = false;
  std::string value = OptionValue(htmlOptions, "EvalHandle=", &present);
  if (present) {
    char* end = nullptr;
    errno = 0;
    unsigned long handle = std::strtoul(value.c_str(), &end, 10);
    DBHANDLE db = NULLHANDLE;
    bool digits = !value.empty() && std::isdigit(static_cast<unsigned char>(value[0])) && end != nullptr &&
                  *end == '\0' && errno == 0 && handle <= 0xFFFFFFFFul;
    if (digits) NSFNoteGetInfo(static_cast<NOTEHANDLE>(handle), _NOTE_DB, &db);
    if (!digits || db == NULLHANDLE) return false;
    item->EvalNoteHandle = static_cast<NOTEHANDLE>(handle);
    *note = item->EvalNoteHandle;
    return true;
  }
  if (item->EvalNoteHandle != NULLHANDLE) {
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(item->EvalNoteHandle, _NOTE_DB, &db);
    if (db == NULLHANDLE) item->EvalNoteHandle = NULLHANDLE;
  }
  *note = item->EvalNoteHandle != NULLHANDLE ? item->EvalNoteHandle : item->NoteHandle;
  return true;
}

// Data type of the bound item in its note; 0 when absent.
WORD BoundItemType(NurvoRTItem* item) {
  WORD type = 0;
  if (item->NoteHandle == NULLHANDLE || item->ItemName.empty()) return 0;
  if (NSFItemInfo(item->NoteHandle, item->ItemName.c_str(), MAXWORD, nullptr, &type, nullptr, nullptr) != NOERROR)
    return 0;
  return type;
}

bool HasLegacyBitmaps(ItemRecords* records) {
  for (RecordNode* node = NextRecord(records, nullptr); node != nullptr; node = NextRecord(records, node)) {
    if (node->Signature >= 149 && node->Signature <= 152) return true;
  }
  return false;
}

} // namespace

// -- the writer ----------------------------------------------------------------------------

void NurvoRTItem::SaveAsMimeInternal(const char* fileOrPart, const char* htmlPartHeader,
                                     const char* plainPartHeader, const char* htmlFormat, const char* optionsIn,
                                     WORD optionsLength, const char* htmlOptionsIn, WORD htmlOptionsLength,
                                     char* buffer, DWORD* bufferLength, int convertFirst, int toFile,
                                     NurvoCollection* collection, void* actOnText, void* queryLinkData,
                                     const ORIGINATORID* originatorId, WORD renderFlag, WORD forceMixed,
                                     FILE* stream, WORD* attachmentCount, WORD* finishedWord) {
  LastStatus = NOERROR;
  ErrorNumber = NOERROR;
  if (attachmentCount != nullptr) *attachmentCount = 0;
  auto refuse = [this](STATUS status, const char* what) {
    AddInLogMessageText("%s: MIME writer: %s", status, Label(this), what);
    LastStatus = status;
  };

  // Entry and settings.
  if (Session == nullptr || Session->Globals == nullptr) {
    LastStatus = nnstatus::kGeneralFailure;
    return;
  }
  JournalDebugLevel = GetJournalDebugLevel();
  Session->Globals->DirectoryMissingLogged = 0;
  const int resolveInet = IniNumber("ZELKResolveINET", 1);
  const int journalGroups = IniNumber("ZELKJournalGroups", 1);
  const int headerGroups = IniNumber("ZELKJournalHeaderGroups", 1);
  const int includeDrafts = IniNumber("ZELKIncludeDraftMsgs", 0);
  const bool haveBuffer = buffer != nullptr && bufferLength != nullptr;
  std::string name = fileOrPart != nullptr ? fileOrPart : "";
  long partNumber = -1;
  if (haveBuffer && !name.empty()) {
    char* end = nullptr;
    errno = 0;
    partNumber = std::strtol(name.c_str(), &end, 10);
    if (!std::isdigit(static_cast<unsigned char>(name[0])) || *end != '\0' || errno != 0 || partNumber > 0xFFFF) {
      refuse(nnstatus::kBadArgument, "the part number is not a decimal number");
      return;
    }
    name = ItemName;
  }
  if (name.empty()) {
    if (haveBuffer) {
      name.assign(1, '0');
      partNumber = 0;
    } else {
      name = toFile != 0 ? kDefaultFile : ItemName;
    }
  }
  if (name.empty()) {
    LastStatus = nnstatus::kNotFound;
    ErrorNumber = nnstatus::kEngineImportFailed;
    return;
  }
  const Mode mode = stream != nullptr               ? Mode::Stream
                    : haveBuffer                    ? Mode::Buffer
                    : toFile != 0                   ? Mode::File
                                                    : Mode::Itemize;
  const char* lineEnd = mode == Mode::Buffer ? "\r\n" : "\n";

  // Envelope and part-header setup.
  std::string options = OptionText(optionsIn, optionsLength);
  std::string htmlOptions = OptionText(htmlOptionsIn, htmlOptionsLength);
  bool linkDirectory = false;
  OptionValue(htmlOptions, "LinkURLDirectory=", &linkDirectory);
  // A link to a document of the collection names the file the export writes
  // beside this one, not a place under the message's default "notes://".
  if (collection != nullptr && !linkDirectory) htmlOptions += " LinkURLDirectory=''";
  // The HTML is encoded as its own options ask, whatever the header says:
  // an encoding named there and not among the message options is the one
  // the built header names.
  bool named = false, qp = false, htmlNamed = false;
  OptionValue(options, "ContentTransferEncoding=", &named);
  OptionValue(options, "QuotedPrintable=", &qp);
  const std::string htmlEncoding = OptionValue(htmlOptions, "ContentTransferEncoding=", &htmlNamed);
  if (collection != nullptr && DataImageLimit(htmlOptions) != 0 && !named && !qp && !htmlNamed) {
    // Data addresses make long lines: without an encoding named the HTML
    // part is quoted-printable, so no line passes 998 bytes.
    options += " QuotedPrintable='Yes'";
  }
  char work[kOptionWordSize];
  const int envelope = PropGetNumber(options.c_str(), "Envelope=", work, 0, 2, 0);
  const int journalHeader = envelope == 0 ? PropGetNumber(options.c_str(), "CacheJournalHeader=", work, 0, 2, 0) : 0;
  PropGetBool(options.c_str(), "UseAttachedImages=", work, 0);
  const bool json = PropGetBool(options.c_str(), "JSON=", work, 0) != 0;
  if (json && mode == Mode::Itemize) {
    // A JSON tree has no form as MIME parts of a note.
    refuse(nnstatus::kMissingArgument, "JSON output goes to a file, a stream or a buffer; the note is left as it is");
    return;
  }
  if (envelope > 0 && mode == Mode::Buffer) {
    // A report's head in a buffer would open parts the buffer never fills.
    refuse(nnstatus::kBadArgument, "a journal report is written to a file, a stream or the note, not a buffer");
    return;
  }
  // A journal report wraps output made before: the message is not rendered.
  if (envelope > 0) convertFirst = 0;
  std::string partHeader = htmlPartHeader != nullptr ? htmlPartHeader : "";
  if (partHeader.empty()) {
    std::string refused;
    std::string headerOptions = options;
    if (convertFirst != 0 && !named && !qp && htmlNamed && IsPartHeaderToken(htmlEncoding)) {
      headerOptions += " ContentTransferEncoding='" + htmlEncoding + "'";
    }
    if (!BuildHtmlPartHeader(headerOptions, envelope, lineEnd, &partHeader, &refused)) {
      refuse(nnstatus::kBadArgument, (refused + " is not a token of at most 40 characters").c_str());
      return;
    }
  }

  // Preparation: header note, records, work block, default chunk.
  NOTEHANDLE headerNote = NULLHANDLE;
  if (!ChooseHeaderNote(this, htmlOptions, &headerNote)) {
    refuse(nnstatus::kBadArgument, "EvalHandle= does not name an open note");
    return;
  }
  if (NoteHandle == NULLHANDLE || State == nullptr) {
    refuse(nnstatus::kItemNotConnected, "the item is not bound to a note");
    return;
  }
  ReuseOptions reuse = ReadReuseOptions(options, envelope, partNumber);
  const WORD itemType = BoundItemType(this);
  const bool storedMime = itemType == TYPE_MIME_PART || State->ContainerType == kContainerMime;
  if (storedMime && mode == Mode::Itemize) {
    refuse(nnstatus::kBadArgument, "the item is stored as MIME parts already; it is not itemized again");
    return;
  }
  if (!storedMime && (itemType == TYPE_COMPOSITE || itemType == 0)) {
    // Records that could not be written leave the item's old value, which
    // would be written out in place of what the caller appended.
    if (State->PendingRecords != nullptr && Modified != 0) {
      if (const STATUS status = CommitPendingRecords(this); status != NOERROR) {
        LastStatus = status;
        ErrorNumber = nnstatus::kEngineImportFailed;
        return;
      }
    }
    if (State->PendingRecords == nullptr) {
      State->PendingRecords = LoadItemRecords(this, 0, nullptr, NoteHandle, ItemName.c_str());
      if (State->PendingRecords == nullptr) {
        LastStatus = nnstatus::kNoMemory;
        ErrorNumber = nnstatus::kEngineImportFailed;
        return;
      }
    }
  }
  WorkBlock block;
  if (STATUS status = block.Allocate(); status != NOERROR) {
    LastStatus = status;
    ErrorNumber = nnstatus::kEngineImportFailed;
    return;
  }
  if (IsConnected != 0) AttachDefaultChunk();
  // The routine goes where the rendering raises it: the collection's slot
  // (a collection's routine takes the collection), else the chunk's.
  const CollectionTextSlot collectionText(collection, actOnText);
  if (DefaultChunk != nullptr && DefaultChunk->State != nullptr) {
    DefaultChunk->State->ActOnText = collection == nullptr ? actOnText : nullptr;
  }
  // Legacy bitmaps become GIF image records first (CVTB= names the walks),
  // so the HTML and the image parts meet under one content ID. The
  // conversion's outcome is the chunk's: a bitmap it leaves is rendered as
  // stored, and the message is whole all the same.
  const std::string cvtb = OptionValue(options, "CVTB=");
  if ((!StartsNoCase(cvtb, "no") || cvtb.size() != 2) && DefaultChunk != nullptr &&
      State->PendingRecords != nullptr && HasLegacyBitmaps(State->PendingRecords)) {
    DefaultChunk->ConvertBitmaps(cvtb.c_str());
    const STATUS conversion = DefaultChunk->StatusWord;
    if (State->PendingRecords == nullptr) {
      State->PendingRecords = LoadItemRecords(this, 0, nullptr, NoteHandle, ItemName.c_str());
    }
    if (State->PendingRecords != nullptr && HasLegacyBitmaps(State->PendingRecords)) {
      AddInLogMessageText("%s: MIME writer: legacy bitmaps that could not be converted are rendered as they are",
                          conversion, Label(this));
    }
  }

  // Earlier output to reuse, checked before anything changes.
  bool attachedHere = false;
  if (STATUS status = SettleReuseOptions(this, &reuse, mode == Mode::Itemize, &attachedHere); status != NOERROR) {
    LastStatus = status;
    if (DefaultChunk != nullptr && DefaultChunk->State != nullptr) DefaultChunk->State->ActOnText = nullptr;
    DestroyDefaultChunk();
    return;
  }

  // What the body writer is given in every mode.
  auto fillBody = [&](MimeBodyInput& body) {
    body.Session = Session;
    body.Item = this;
    body.HeaderNote = headerNote;
    body.ConvertFirst = convertFirst;
    body.ForceMixed = forceMixed;
    body.Envelope = envelope;
    body.Reuse = reuse;
    body.OutputName = name;
    body.Options = options;
    body.HtmlOptions = htmlOptions;
    body.HtmlFormat = htmlFormat != nullptr ? htmlFormat : "";
    body.PlainPartHeader = plainPartHeader != nullptr ? plainPartHeader : "";
    body.HtmlPartHeader = partHeader;
    body.QueryLinkData = queryLinkData;
    body.Originator = originatorId;
    body.RenderFlag = renderFlag;
    body.AttachmentCount = attachmentCount;
    body.Collection = collection;
  };

  if (mode == Mode::Itemize) {
    ItemizeInput itemize;
    MimeBodyInput& body = itemize.Body;
    fillBody(body);
    body.ToFile = 0;
    itemize.JournalHeaderLevel = journalHeader;
    itemize.AttachedHere = attachedHere;
    const STATUS status = ItemizeMime(itemize);
    if (finishedWord != nullptr) *finishedWord = 0;
    if (DefaultChunk != nullptr && DefaultChunk->State != nullptr) DefaultChunk->State->ActOnText = nullptr;
    DestroyDefaultChunk();
    if (status != NOERROR) {
      LastStatus = status;
      ErrorNumber = nnstatus::kEngineImportFailed;
    }
    return;
  }

  // Output target.
  OpenStreams streams;
  MimeOutput out;
  out.Session = Session;
  out.LineEnd = lineEnd;
  if (mode == Mode::Stream) {
    out.Stream = stream;
    streams.Caller = stream;
  } else if (mode == Mode::File) {
    if (StartsNoCase(name, kStdoutPrefix)) {
      out.Stream = stdout;
      streams.Caller = stdout;
    } else {
      streams.File = OpenOutputStream(name.c_str(), "w");
      if (streams.File == nullptr) {
        std::snprintf(Session->MessageBuffer, sizeof Session->MessageBuffer,
                      "LARIM: Export to MIME filename '%s' invalid", name.c_str());
        ReportMessage(Session->MessageBuffer);
        ErrorNumber = nnstatus::kNotFound;
        LastStatus = nnstatus::kNotFound;
        if (DefaultChunk != nullptr && DefaultChunk->State != nullptr) DefaultChunk->State->ActOnText = nullptr;
        DestroyDefaultChunk();
        return;
      }
      out.Stream = streams.File;
    }
  } else {
    out.Buffer = buffer;
    out.Capacity = *bufferLength;
    if (collection == nullptr) {
      out.Host = reinterpret_cast<ActOnTextRoutine>(actOnText);
      out.HostChunk = DefaultChunk;
    } else if (actOnText != nullptr) {
      out.HostCollection = collection;
    }
  }
  const bool mbox = !json && ((mode == Mode::File && EndsNoCase(name, ".mbox")) ||
                              (out.Stream != nullptr &&
                               FindNoCase(OptionValue(options, "FileHandling=").c_str(), ".mbox")));

  // Internet domain, journal header, separator line, header block.
  SettleInternetDomain(Session);
  std::string journalSender;
  if (journalHeader > 0) {
    JournalHeaderInput journal;
    journal.Session = Session;
    journal.HeaderNote = headerNote;
    journal.Level = journalHeader;
    journal.ResolveInet = resolveInet;
    journal.HeaderGroups = headerGroups;
    journal.LineEnd = lineEnd;
    if (STATUS status = BuildJournalHeader(journal, &journalSender); status != NOERROR) LastStatus = status;
  }
  HeaderBlockInput in;
  in.Session = Session;
  in.Item = this;
  in.HeaderNote = headerNote;
  in.Out = &out;
  in.Options = options.c_str();
  in.ResolveInet = resolveInet;
  in.JournalGroups = journalGroups;
  in.IncludeDrafts = includeDrafts;
  in.JournalHeaderLevel = journalHeader;
  in.Envelope = envelope;
  in.JournalSender = journalSender;
  if (json) {
    // The tree's head: of the header block only From and Date.
    std::string from, date;
    ReadJsonHeaderFields(in, &from, &date);
    out.Write(std::string("{\"type\":\"multipart\",") + lineEnd + "\"from\":" + JsonQuoted(from) + "," + lineEnd +
              "\"date\":" + JsonQuoted(date) + "," + lineEnd + "\"content\": [" + lineEnd);
  } else {
    // A collection's archive is one message of its own, not an mbox entry.
    if (collection == nullptr) WriteSeparatorLine(in);
    if (mbox) {
      // Every later line is quoted, the body included.
      streams.Mbox = OpenMboxStream(out.Stream);
      if (streams.Mbox != nullptr) out.Stream = streams.Mbox;
    }
    in.Stream = out.Stream;
    WriteHeaderBlock(in);
  }

  // Short cuts: an item stored as MIME parts is written as it stands (its
  // parts the objects of a JSON tree); an item that is neither rich text nor
  // MIME is written as its text in file and stream modes.
  bool done = false;
  if (out.Status == NOERROR && storedMime && json) {
    if (STATUS status = WriteMimePartsAsJson(Session, NoteHandle, ItemName.c_str(), &out); status != NOERROR) {
      LastStatus = status;
    }
    done = true;
  } else if (out.Status == NOERROR && storedMime) {
    STATUS status = NOERROR;
    if (out.Stream != nullptr) {
      std::fflush(out.Stream);
      status = WriteMimePartsToFile(Session, NoteHandle, ItemName.c_str(), out.Stream);
    } else {
      // The buffer's text goes ahead of the parts, which the cache receives.
      out.Flush();
      status = WriteMimePartsToCache(Session, NoteHandle, ItemName.c_str());
    }
    if (status != NOERROR) LastStatus = status;
    done = true;
  } else if (out.Status == NOERROR && !json && itemType != 0 && itemType != TYPE_COMPOSITE &&
             out.Stream != nullptr) {
    std::string text = ItemText(NoteHandle, ItemName.c_str(), ";", 65341);
    out.Write(lineEnd);
    out.Write(text);
    done = true;
  }
  if (!done && out.Status == NOERROR) {
    MimeBodyInput body;
    fillBody(body);
    body.Out = &out;
    body.BufferMode = mode == Mode::Buffer;
    body.PartNumber = partNumber < 0 ? 0 : partNumber;
    body.ToFile = toFile;
    body.ActOnText = actOnText;
    body.Json = json;
    WriteMimeBody(body);
  }
  if (json) out.Write(std::string(lineEnd) + " ] }" + lineEnd);

  // Release: leftover text to the host, the default chunk, the files.
  out.Flush();
  if (streams.Mbox != nullptr) {
    // The quoting stream writes its last line into the file as it closes.
    if (std::fclose(streams.Mbox) != 0 && out.Status == NOERROR) out.Status = nnstatus::kFileIo;
    streams.Mbox = nullptr;
  }
  if (streams.File != nullptr) {
    // A file that could not be written whole is removed, not left half made.
    const STATUS closed = FinishOutputFile(streams.File, name.c_str(), Session->ProductLabel);
    streams.File = nullptr;
    // Writing stops at the first failure, and a part that failed leaves
    // its headers without its content: the file holds a cut message.
    const STATUS failed = out.Status != NOERROR ? out.Status : LastStatus;
    if (closed != NOERROR && out.Status == NOERROR) {
      out.Status = closed;
    } else if (closed == NOERROR && failed != NOERROR && std::remove(name.c_str()) == 0) {
      AddInLogMessageText("%s: the message '%s' could not be written whole; it was removed", failed,
                          Session->ProductLabel, name.c_str());
    }
  }
  if (mode == Mode::Buffer) *bufferLength = out.Used;
  if (finishedWord != nullptr) *finishedWord = 0;
  if (DefaultChunk != nullptr && DefaultChunk->State != nullptr) DefaultChunk->State->ActOnText = nullptr;
  DestroyDefaultChunk();
  if (out.Status != NOERROR) LastStatus = out.Status;
}

// -- the forwarding entry points ---------------------------------------------------------------

void NurvoRTItem::SaveAsMimeInternal(const char* fileOrPart, const char* htmlPartHeader,
                                     const char* plainPartHeader, const char* htmlFormat, const char* options,
                                     WORD optionsLength, const char* htmlOptions, WORD htmlOptionsLength,
                                     char* buffer, DWORD* bufferLength, int convertFirst, int toFile,
                                     NurvoCollection* collection, void* actOnText, void* queryLinkData,
                                     const ORIGINATORID* originatorId, WORD renderFlag, WORD* attachmentCount,
                                     WORD* finishedWord) {
  SaveAsMimeInternal(fileOrPart, htmlPartHeader, plainPartHeader, htmlFormat, options, optionsLength, htmlOptions,
                     htmlOptionsLength, buffer, bufferLength, convertFirst, toFile, collection, actOnText,
                     queryLinkData, originatorId, renderFlag, 0, nullptr, attachmentCount, finishedWord);
}

void NurvoRTItem::SaveAsMimeInternal(const char* fileOrPart, const char* htmlPartHeader,
                                     const char* plainPartHeader, const char* htmlFormat, const char* options,
                                     WORD optionsLength, const char* htmlOptions, WORD htmlOptionsLength,
                                     char* buffer, DWORD* bufferLength, int convertFirst, int toFile,
                                     NurvoCollection* collection, void* actOnText, void* queryLinkData,
                                     const ORIGINATORID* originatorId, WORD renderFlag) {
  SaveAsMimeInternal(fileOrPart, htmlPartHeader, plainPartHeader, htmlFormat, options, optionsLength, htmlOptions,
                     htmlOptionsLength, buffer, bufferLength, convertFirst, toFile, collection, actOnText,
                     queryLinkData, originatorId, renderFlag, 0, nullptr, nullptr, nullptr);
}

void NurvoRTItem::ExportToMIME(const char* fileName, const char* htmlPartHeader, const char* plainPartHeader,
                               const char* htmlFormat, const char* options, WORD optionsLength,
                               const char* htmlOptions, WORD htmlOptionsLength, void* queryLinkData) {
  SaveAsMimeInternal(fileName, htmlPartHeader, plainPartHeader, htmlFormat, options, optionsLength, htmlOptions,
                     htmlOptionsLength, nullptr, nullptr, 1, 1, nullptr, nullptr, queryLinkData, nullptr, 0, 0,
                     nullptr, nullptr, nullptr);
}

void NurvoRTItem::ConvertToMIME(const char* itemName, const char* htmlPartHeader, const char* plainPartHeader,
                                const char* htmlFormat, const char* options, WORD optionsLength,
                                const char* htmlOptions, WORD htmlOptionsLength, void* queryLinkData) {
  SaveAsMimeInternal(itemName, htmlPartHeader, plainPartHeader, htmlFormat, options, optionsLength, htmlOptions,
                     htmlOptionsLength, nullptr, nullptr, 1, 0, nullptr, nullptr, queryLinkData, nullptr, 0, 0,
                     nullptr, nullptr, nullptr);
}

void NurvoRTItem::ConvertToMIME(const char* itemName, const char* htmlPartHeader, const char* plainPartHeader,
                                const char* htmlFormat, const char* options, WORD optionsLength,
                                const char* htmlOptions, WORD htmlOptionsLength, void* queryLinkData,
                                WORD forceMixed, FILE* stream) {
  SaveAsMimeInternal(itemName, htmlPartHeader, plainPartHeader, htmlFormat, options, optionsLength, htmlOptions,
                     htmlOptionsLength, nullptr, nullptr, 1, stream != nullptr ? 1 : 0, nullptr, nullptr,
                     queryLinkData, nullptr, 0, forceMixed, stream, nullptr, nullptr);
}

void NurvoRTItem::GenerateMIMEForRTItem(int partNumber, const char* htmlPartHeader, const char* plainPartHeader,
                                        const char* htmlFormat, const char* options, WORD optionsLength,
                                        const char* htmlOptions, WORD htmlOptionsLength, char* buffer,
                                        DWORD* bufferLength, void* actOnText, void* queryLinkData, FILE* stream,
                                        WORD* attachmentCount, WORD* finishedWord) {
  if (stream == nullptr && (buffer == nullptr || bufferLength == nullptr)) return;
  char part[16];
  std::snprintf(part, sizeof part, "%d", partNumber);
  SaveAsMimeInternal(part, htmlPartHeader, plainPartHeader, htmlFormat, options, optionsLength, htmlOptions,
                     htmlOptionsLength, buffer, bufferLength, 1, 0, nullptr, actOnText, queryLinkData, nullptr, 0, 0,
                     stream, attachmentCount, finishedWord);
}

void NurvoRTItem::GenerateMIMEForRTItem(int partNumber, const char* htmlPartHeader, const char* plainPartHeader,
                                        const char* htmlFormat, const char* options, WORD optionsLength,
                                        const char* htmlOptions, WORD htmlOptionsLength, char* buffer,
                                        DWORD* bufferLength, void* actOnText, void* queryLinkData,
                                        WORD* attachmentCount, WORD* finishedWord) {
  if (buffer == nullptr || bufferLength == nullptr) return;
  if (actOnText == nullptr) {
    if (partNumber == 0 && Session != nullptr) Session->CleanUpCachedStuff(kActOnTextCache);
    actOnText = reinterpret_cast<void*>(&AppendToActOnTextCache);
  }
  char part[16];
  std::snprintf(part, sizeof part, "%d", partNumber);
  SaveAsMimeInternal(part, htmlPartHeader, plainPartHeader, htmlFormat, options, optionsLength, htmlOptions,
                     htmlOptionsLength, buffer, bufferLength, 1, 0, nullptr, actOnText, queryLinkData, nullptr, 0, 0,
                     nullptr, attachmentCount, finishedWord);
}
