// A message body stored as MIME parts becomes the item's rich text: the
// text/html part (else the text/plain part) is imported, inline pictures
// come from the image parts by Content-ID, and the files the message
// carries stay on the note as attachments with a hotspot each. And an item
// kept as MIME has its attachment links and the note's attachments
// reconciled.
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_state.h"
#include "chunk/file_attachments.h"
#include "chunk/text_lines.h"
#include "htmlimport/attachment_links.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_drivers.h"
#include "htmlimport/tree_to_rich_text.h"
#include "item/attachment_entry.h"
#include "item/item_state.h"
#include "item/mime_part_readers.h"
#include "mime/attachment_list.h"
#include "mime/item_text.h"
#include "mime/stored_mime.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"
#include "records/record_list.h"
#include "session/attachment_services.h"
#include "session/database_helpers.h"
#include "session/lookup_tables.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/run_failures.h"
#include "session/sender_file_types.h"
#include "session/session_globals.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr WORD kDefaultCharset = 171;  // UTF-8
constexpr std::size_t kPlainPiece = 4000;
constexpr WORD kMaxNewLineRun = 0xFFFF;
constexpr std::size_t kMaxAttachmentNameBytes = 256;

// The character set of the attachment names: "CSID=" (decimal), else the
// set "charset=" names, else UTF-8.
WORD NameCharset(const char* options) {
  std::vector<char> value(kOptionValueSize);
  if (GetOptionValue(options, "CSID=", value.data()) != 0) {
    const long id = std::strtol(value.data(), nullptr, 10);
    if (id > 0 && id <= 0xFFFF) return static_cast<WORD>(id);
  }
  if (GetOptionValue(options, "charset=", value.data()) != 0 && value[0] != '\0') {
    return CharsetNameToId(value.data(), kDefaultCharset);
  }
  return kDefaultCharset;
}

// The names of the note's $AFSynchAtt list.
std::vector<std::string> SynchList(NOTEHANDLE note) {
  std::vector<std::string> out;
  const WORD n = NSFItemGetTextListEntries(note, "$AFSynchAtt");
  for (WORD i = 0; i < n; ++i) {
    char buffer[257] = {};
    const WORD length = NSFItemGetTextListEntry(note, "$AFSynchAtt", i, buffer, sizeof buffer);
    if (length > 0) out.emplace_back(buffer, std::min<WORD>(length, 256));
  }
  return out;
}

bool InSynchList(const std::vector<std::string>& list, const char* name) {
  const std::size_t n = std::strlen(name);
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
    return entry.size() == n && strncasecmp(entry.c_str(), name, n) == 0;
  });
}

bool HasAttachment(NOTEHANDLE note, const char* name) {
  char buffer[kMaxAttachmentNameBytes] = {};
  std::strncpy(buffer, name, sizeof buffer - 1);
  return AttachmentExists(note, buffer, sizeof buffer, 0, 0) != 0;
}

void RemoveAttachment(NOTEHANDLE note, const char* name) {
  std::vector<char> buffer(name, name + std::strlen(name) + 1);
  DetachAttachment(note, buffer.data(), static_cast<WORD>(buffer.size()), 0);
}

// The attachment file.Stored becomes file.Given (a part that gives no
// name: the name of its type, file001.pdf), or, when the note holds a file
// of that name already (another part of that name), its first free copy
// name; unless it is gone (a picture shown, a text kept in the page).
// names holds the note's attachments' names and follows the rename. The
// name it has after.
std::string RenameAttachment(DBHANDLE db, NOTEHANDLE note, const MimeAttachmentName& file, CopyNameSet* names) {
  if (!names->Taken(file.Stored)) return file.Stored;
  const std::string wanted = file.Given.empty() ? MimeTypeFileName(*names, file.Type) : file.Given;
  const std::string given = names->Claim(wanted);
  STATUS s = given.empty() ? nnstatus::kFileExists : NOERROR;
  BYTE* bytes = nullptr;
  DWORD size = 0;
  if (s == NOERROR) s = ReadAttachment(note, file.Stored.c_str(), &bytes, &size, 0);
  if (s == NOERROR) s = AttachBuffer(db, note, given.c_str(), bytes, size);
  std::free(bytes);
  if (s == NOERROR) CopySenderFileType(note, file.Stored, note, AttachmentStoredName(given.c_str()));
  if (CountNoMemory(s) != NOERROR) {
    if (!given.empty()) names->Release(given);
    AddInLogMessageText("ConvertFromMIMEBackend: document %s: attachment %s keeps its name; it could not become %s",
                        s, NoteUnidText(note).c_str(), file.Stored.c_str(), wanted.c_str());
    return file.Stored;
  }
  RemoveAttachment(note, file.Stored.c_str());
  names->Release(file.Stored);
  return given;
}

// The note's attachments in the order their files stand in the message
// (files, in part order), then the others in item order. Each file takes
// the first attachment of its name (ASCII case ignored) not taken yet,
// found by name rather than by a walk of the list per file.
std::vector<const AttachmentListEntry*> InSenderOrder(const AttachmentListEntry* list,
                                                      const std::vector<MimePartFile>& files) {
  std::unordered_map<std::string, std::deque<const AttachmentListEntry*>> byName;
  for (const AttachmentListEntry* a = list; a != nullptr; a = a->Next) {
    byName[FoldedAttachmentName(a->StoredName)].push_back(a);
  }
  std::vector<const AttachmentListEntry*> ordered;
  std::unordered_set<const AttachmentListEntry*> taken;
  for (const MimePartFile& f : files) {
    const auto found = byName.find(FoldedAttachmentName(f.Name.c_str()));
    if (found == byName.end() || found->second.empty()) continue;
    ordered.push_back(found->second.front());
    taken.insert(found->second.front());
    found->second.pop_front();
  }
  for (const AttachmentListEntry* a = list; a != nullptr; a = a->Next) {
    if (taken.count(a) == 0) ordered.push_back(a);
  }
  return ordered;
}

// The reader's line ends are zero bytes: in HTML each becomes a line feed.
void ZerosToLineFeeds(std::string* text) { std::replace(text->begin(), text->end(), '\0', '\n'); }

// An HTML text as the import reads it (UTF-8, a line feed for each line
// end), a plain text as text records hold it (LMBCS, a zero byte for each
// line end); the reader gives LMBCS when it translated the part's set.
void ToImportForm(std::string* text, int plain, bool lmbcs) {
  if (plain == 0) {
    ZerosToLineFeeds(text);
    if (lmbcs) *text = nn::LmbcsToUtf8(*text);
  } else if (!lmbcs) {
    *text = nn::Utf8ToLmbcs(*text);
  }
}

// The message's text/html body, else its text/plain body (*plain 1), in
// the import's form; *enclosed 1 when the text is an enclosed message's.
// The reader's status.
STATUS ReadHtmlBody(NOTEHANDLE note, const char* field, std::string* text, int* plain, int* enclosed) {
  char* read = nullptr;
  DWORD length = 0;
  const STATUS s = ReadMimeTextBody(note, field, "text/html", &read, &length, plain, enclosed);
  if (s != NOERROR || read == nullptr) {
    std::free(read);
    return s != NOERROR ? s : nnstatus::kMissingArgument;
  }
  text->assign(read, length);
  std::free(read);
  ToImportForm(text, *plain, std::strncmp(MimeCharsetNote(), "CharEncoding", 12) == 0);
  return NOERROR;
}

// One piece of a text/plain body: its lines as text runs, each line end
// (a zero byte) as a line break, runs of line ends cut at kMaxNewLineRun.
void AddPlainPiece(const char* piece, std::size_t size, std::vector<TextLine>* lines) {
  std::size_t at = 0;
  while (at < size) {
    const void* found = std::memchr(piece + at, '\0', size - at);
    const std::size_t zero = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - piece) : size;
    std::size_t breaks = 0;
    while (zero + breaks < size && piece[zero + breaks] == '\0' && breaks < kMaxNewLineRun) ++breaks;
    lines->push_back(TextLine{piece + at, static_cast<WORD>(zero - at), static_cast<WORD>(breaks)});
    at = zero + breaks;
  }
}

// Pieces of 4000 bytes (fewer to end on a whole LMBCS character), all
// appended in one walk: a walk per line would load, walk and save the
// whole item each time.
STATUS AppendPlainText(NurvoRTChunk* chunk, const std::string& text) {
  std::vector<TextLine> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t n = std::min(kPlainPiece, text.size() - at);
    if (at + n < text.size()) {
      std::size_t whole = 0;
      while (whole < n) {
        const std::size_t c = nn::LmbcsCharLength(reinterpret_cast<const BYTE*>(text.data() + at + whole),
                                                  text.size() - at - whole);
        if (c == 0 || whole + c > n) break;
        whole += c;
      }
      if (whole > 0) n = whole;
    }
    AddPlainPiece(text.data() + at, n, &lines);
    at += n;
  }
  return AppendTextLines(chunk, lines, "Plain 10pt");
}

// The note's attachments listed into the item's state for the import to
// mark; freed by the caller.
AttachmentListEntry* ListIntoState(NurvoRTItem* item, WORD charset) {
  AttachmentListEntry* list = nullptr;
  CountNoMemory(ListAttachments(item->Session, item->NoteHandle, charset, &list, 0));
  item->State->Attachments = list;
  return list;
}

// The HTML check: a parse with errors would convert nothing. 0; 14409 when
// the import asks to stop; otherwise a failure, with the count of markup
// errors in *errors.
STATUS CheckHtml(NurvoRTItem* item, const std::string& text, const char* options, DWORD* errors) {
  HtmlImportContext* check = NewHtmlImportContext(item->Session);
  auto pass = std::make_unique<ImportPass>();
  InitImportPass(pass.get(), item->Session, nullptr);
  pass->Item = item;
  STATUS checked = CountNoMemory(check != nullptr ? ImportHtmlFromText(text.data(), static_cast<DWORD>(text.size()),
                                                                       options, pass.get(), check, kImportParseOnly)
                                                  : nnstatus::kNoMemory);
  *errors = check != nullptr ? ParseErrorCount(check) : 0;
  FreeHtmlImportContext(check);
  if (checked == NOERROR && *errors > 0) checked = nnstatus::kGeneralFailure;
  return checked;
}

// Appends an HTML text to the chunk; the names of the attachments it links
// to join linked.
void AppendHtmlText(NurvoRTItem* item, NurvoRTChunk* chunk, WORD charset, const std::string& text,
                    const char* options, std::unordered_set<std::string>* linked) {
  AttachmentListEntry* listed = ListIntoState(item, charset);
  CountNoMemory(chunk->AppendHTML("IN", text.c_str(), options));
  item->State->Attachments = nullptr;
  for (const AttachmentListEntry* a = listed; a != nullptr; a = a->Next) {
    if (a->Matched != 0) linked->emplace(a->StoredName);
  }
  FreeAttachmentList(listed);
}

// Why an item stays MIME: in the session's message buffer for the caller,
// and in the log, naming the document.
void StaysMime(LSXLsiSession* session, NOTEHANDLE note, const std::string& name, const std::string& why,
               const char* shown = "") {
  if (session != nullptr) nn::CopyBounded(session->MessageBuffer, sizeof session->MessageBuffer, why);
  AddInLogMessageText("ConvertFromMIMEBackend: document %s, item %s: %s%s", NOERROR, NoteUnidText(note).c_str(),
                      name.c_str(), why.c_str(), shown);
}

// The MIME text of the field's part items in their order, each as the
// stored MIME writer gives it (LF line ends; a body kept in an attachment
// encoded again as its label says), without a wrapper around a bare body.
// False when no stream could be had for it.
bool StoredMimeText(LSXLsiSession* session, NOTEHANDLE note, const char* field, std::string* text) {
  char* data = nullptr;
  std::size_t size = 0;
  FILE* stream = open_memstream(&data, &size);
  if (stream == nullptr) return false;
  ForEachInstance(note, field, [&](WORD type, const BYTE* value, DWORD length) {
    if (type == TYPE_MIME_PART) WriteMimePart(session, note, value, length, nullptr, stream);
    return true;
  });
  const bool closed = std::fclose(stream) == 0;
  if (closed && data != nullptr) text->assign(data, size);
  std::free(data);
  return closed;
}

// Bytes as UTF-8 text lines, each line end a zero byte: a byte that starts
// no whole UTF-8 sequence is read as Latin-1 and a NUL byte is shown as
// U+2400, so that every byte of a message stays a character of the page.
std::string ReadableUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead == '\0' || lead == '\n') {
      out += lead == '\0' ? std::string_view("\xE2\x90\x80") : std::string_view("\0", 1);
      ++at;
      continue;
    }
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5                 ? 4
                                                                        : 0;
    bool whole = n > 0 && n <= bytes.size() - at;
    for (std::size_t k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(bytes[at + k]) & 0xC0) == 0x80;
    if (whole) {
      out.append(bytes.substr(at, n));
      at += n;
      continue;
    }
    out += static_cast<char>(0xC0 | lead >> 6);
    out += static_cast<char>(0x80 | (lead & 0x3F));
    ++at;
  }
  return out;
}

// While a collection export runs, a body that cannot become rich text is
// shown as its MIME text: the page holds every byte the sender sent and
// the export completes; everywhere else it stays MIME, kept as received.
// True, with the text, when it is to be shown.
bool MimeTextToShow(LSXLsiSession* session, NOTEHANDLE note, const std::string& name, const std::string& why,
                    std::string* text) {
  const bool show = session != nullptr && session->Globals != nullptr && session->Globals->MimeShownAsText != 0;
  if (!show || !StoredMimeText(session, note, name.c_str(), text)) {
    // Without memory for its text the page would be empty: the run is told.
    if (show) NoteAllocationFailure();
    StaysMime(session, note, name, why);
    return false;
  }
  StaysMime(session, note, name, why, "; the export shows its MIME text as plain text");
  *text = nn::Utf8ToLmbcs(ReadableUtf8(*text));
  return true;
}

}  // namespace

STATUS NurvoRTItem::ConvertFromMIMEBackend(NOTEHANDLE, const char* itemName, const char* options, WORD,
                                           const char*, WORD) {
  if (State == nullptr || itemName == nullptr || NoteHandle == NULLHANDLE) return NOERROR;
  const long debug = GetJournalDebugLevel();
  const std::string name(itemName);
  const char* optionText = options != nullptr ? options : "";
  DestroyDefaultChunk();
  State->ContainerType = kContainerRichText;
  const WORD charset = NameCharset(optionText);

  // A body that cannot become rich text: it stays MIME (the status for the
  // caller: 0, or stopped), or becomes its MIME text (0).
  const auto notConverted = [&](const std::string& why, STATUS stopped) -> STATUS {
    std::string shown;
    if (!MimeTextToShow(Session, NoteHandle, name, why, &shown)) {
      if (stopped != NOERROR) IsConnected = 0;
      return stopped;
    }
    CreateBlankRichTextItem();
    IsConnected = 1;
    InitialFontTable();
    AttachDefaultChunk();
    if (DefaultChunk == nullptr) return NOERROR;
    if (const STATUS s = CountNoMemory(AppendPlainText(DefaultChunk, shown)); s != NOERROR) {
      AddInLogMessageText("ConvertFromMIMEBackend: document %s, item %s: its MIME text could not be written as "
                          "rich text",
                          s, NoteUnidText(NoteHandle).c_str(), name.c_str());
    }
    return NOERROR;
  };

  // Each step that ran out of memory (a read of the store, the parser, the
  // pool) is counted: a conversion cut short must not pass for a message
  // that holds less.
  MimeMessageText message;
  const STATUS read = CountNoMemory(ReadMimeMessageText(NoteHandle, name.c_str(), &message));
  std::string& text = message.Body.Text;
  int plain = message.Body.Plain;
  ToImportForm(&text, plain, message.Body.Lmbcs != 0);
  if (ERR(read) == nnstatus::kNoMemory) {
    StaysMime(Session, NoteHandle, name, "its text part could not be read for want of memory; the item stays MIME");
    return NOERROR;
  }
  if (read == nnstatus::kNotFound) {
    return notConverted("no text part of the message can be read; the item stays MIME", NOERROR);
  }
  // A message that is only files (a document sent alone, an encrypted
  // message) is its files: they become the rich text's hotspots.
  const bool onlyFiles = read != NOERROR;
  if (onlyFiles) plain = 1;

  // The further texts, appended in the sender's order. An HTML text that
  // does not parse would convert to nothing: it stays the file it came as.
  bool html = plain == 0;
  for (auto piece = message.Further.begin(); piece != message.Further.end();) {
    ToImportForm(&piece->Text, piece->Plain, piece->Lmbcs != 0);
    DWORD errors = 0;
    const STATUS checked = piece->Plain == 0 ? CheckHtml(this, piece->Text, optionText, &errors) : NOERROR;
    if (checked == nnstatus::kRenderingSkipped) {
      return notConverted("its HTML could not be read; the item stays MIME", checked);
    }
    if (checked != NOERROR) {
      AddInLogMessageText("ConvertFromMIMEBackend: document %s, item %s: a further HTML part has %lu markup errors; "
                          "it is kept as a file",
                          NOERROR, NoteUnidText(NoteHandle).c_str(), name.c_str(), static_cast<unsigned long>(errors));
      message.Roles[piece->Part] = MimePartRole::kFile;
      piece = message.Further.erase(piece);
      continue;
    }
    html = html || piece->Plain == 0;
    ++piece;
  }

  // Files the message carries become attachments before the parts go,
  // each under a name of its own.
  STATUS working = NOERROR;
  MimeImageEntry* pictures = nullptr;
  std::vector<MimePartFile> files;
  std::vector<std::string> leftOut;
  // One rule for every part: the inline application parts are files by it.
  CountNoMemory(DetachMimeFileParts(NoteHandle, name.c_str(), 0, Session, &files, &message.Roles, &leftOut));
  std::stable_sort(files.begin(), files.end(),
                   [](const MimePartFile& a, const MimePartFile& b) { return a.Item < b.Item; });
  if (onlyFiles && files.empty()) {
    return notConverted("the message holds no text part; the item stays MIME", NOERROR);
  }
  const std::vector<MimeAttachmentName> renamed = MimeBodyAttachmentNames(NoteHandle, name.c_str(), true);
  if (html) {
    STATUS collected = NOERROR;
    pictures = CollectMimeImageParts(NoteHandle, name.c_str(), &collected, Session, &files);
    if (CountNoMemory(collected) != NOERROR) working = collected;
  }
  const bool imports = (plain == 0 && !text.empty()) ||
                       std::any_of(message.Further.begin(), message.Further.end(),
                                   [](const MimeTextPiece& p) { return p.Plain == 0 && !p.Text.empty(); });
  if (imports && working == nnstatus::kRenderingSkipped) {
    FreeMimeImageEntries(pictures);
    return notConverted("it holds a picture that is not rendered; the item stays MIME", working);
  }

  if (!text.empty() && plain == 0) {
    // The check: a parse with errors would convert nothing, and the
    // message would be gone with its MIME items.
    DWORD errors = 0;
    const STATUS checked = CheckHtml(this, text, optionText, &errors);
    if (checked != NOERROR) {
      FreeMimeImageEntries(pictures);
      if (ERR(checked) == nnstatus::kNoMemory) return NOERROR;
      const std::string why = errors > 0 ? "its HTML has " + std::to_string(errors) + " markup errors"
                                         : "its HTML could not be read";
      return notConverted(why + "; the item stays MIME",
                          checked == nnstatus::kRenderingSkipped ? checked : NOERROR);
    }
  } else if (text.empty() && working != NOERROR) {
    FreeMimeImageEntries(pictures);
    if (ERR(working) == nnstatus::kNoMemory) return NOERROR;
    return notConverted("its files could not be taken out of its parts; the item stays MIME", NOERROR);
  }

  CreateBlankRichTextItem();
  IsConnected = 1;
  InitialFontTable();
  RemoveAttachment(NoteHandle, "mime.htm");
  AttachDefaultChunk();
  NurvoRTChunk* chunk = DefaultChunk;
  if (chunk == nullptr || chunk->State == nullptr) {
    FreeMimeImageEntries(pictures);
    return NOERROR;
  }
  chunk->State->MimeParts = pictures;
  chunk->State->FreeMimeParts = FreeMimeImageEntries;

  // The names the converted HTML links to.
  std::unordered_set<std::string> linked;
  const auto append = [&](const std::string& piece, int piecePlain) {
    if (piece.empty()) return;
    if (piecePlain == 0) {
      AppendHtmlText(this, chunk, charset, piece, optionText, &linked);
    } else if (const STATUS s = CountNoMemory(AppendPlainText(chunk, piece)); s != NOERROR) {
      AddInLogMessageText("ConvertFromMIMEBackend: document %s, item %s: its plain text could not be written as "
                          "rich text",
                          s, NoteUnidText(NoteHandle).c_str(), name.c_str());
    }
  };
  append(text, plain);
  // The further texts are the page's now; an attachment the router kept
  // one in goes, as does one that kept a text alternative left out.
  for (const MimeTextPiece& piece : message.Further) {
    // Each part starts a paragraph of its own, as a reader shows it below
    // the one before.
    if (!piece.Text.empty()) CountNoMemory(chunk->AppendNewLines(1, 1));
    append(piece.Text, piece.Plain);
    if (!piece.Attachment.empty()) leftOut.push_back(piece.Attachment);
  }
  for (const std::string& gone : leftOut) RemoveAttachment(NoteHandle, gone.c_str());

  // A picture shown from an image part stands for its attachment, which
  // goes; a part not shown stays a file of the note.
  for (const MimeImageEntry* e = pictures; e != nullptr; e = e->Next) {
    if (e->AttachmentName == nullptr) continue;
    const bool held = HasAttachment(NoteHandle, e->AttachmentName);
    if (e->Shown != 0) {
      if (debug > 0) {
        AddInLogMessageText("ConvertFromMIMEBackend [line %d] About to remove attachment '%s'", 18682, __LINE__,
                            e->AttachmentName);
      }
      if (held) RemoveAttachment(NoteHandle, e->AttachmentName);
    } else if (!held && e->Bytes != nullptr && e->Length != 0) {
      CountNoMemory(AttachBuffer(DatabaseHandle, NoteHandle, e->AttachmentName, e->Bytes, e->Length));
    }
  }

  // A file whose body its part kept in an attachment of another name is
  // the file its sender named.
  if (!renamed.empty()) {
    CopyNameSet names = NoteCopyNames(NoteHandle);
    for (const MimeAttachmentName& file : renamed) {
      const std::string now = RenameAttachment(DatabaseHandle, NoteHandle, file, &names);
      for (MimePartFile& f : files) {
        if (AttachmentNameMatches(f.Name, file.Stored)) f.Name = now;
      }
    }
  }

  // Every other file the HTML does not link to keeps a hotspot at the end,
  // in the order the sender gave them.
  AttachmentListEntry* attachments = nullptr;
  CountNoMemory(ListAttachments(Session, NoteHandle, charset, &attachments, 0));
  const std::vector<std::string> synch = SynchList(NoteHandle);
  std::vector<FileAttachment> hotspots;
  for (const AttachmentListEntry* a : InSenderOrder(attachments, files)) {
    if (linked.count(a->StoredName) != 0) continue;
    if (!synch.empty() && InSynchList(synch, a->StoredName) && debug > 0) {
      AddInLogMessageText("ConvertFromMIMEBackend [line %d] Found attachment '%s' in synch list", 18717, __LINE__,
                          a->StoredName);
    }
    hotspots.push_back({a->StoredName, a->StoredName});
  }
  // One walk for them all: a walk per file loads and saves the whole item.
  CountNoMemory(AppendFileAttachments(chunk, hotspots, "AlreadyAttached=Yes", nullptr));
  FreeAttachmentList(attachments);
  return NOERROR;
}

// -- attachments of an item kept as MIME ---------------------------------------------

namespace {

bool SameNoCase(const char* a, const char* b) { return a[0] != '\0' && strcasecmp(a, b) == 0; }

// A reference's second form: its display name, else its file name.
const char* SecondForm(const AttachmentLinkEntry* r) { return r->DisplayName[0] != '\0' ? r->DisplayName : r->FileName; }

// One pass of the attachment-link rewriting over the parsed body.
void AlterLinks(ImportPass* pass, HtmlImportContext* context, WORD mode, const void* list, const char* newName) {
  pass->AttachmentMode = mode;
  pass->AttachmentList = list;
  pass->NewName = newName;
  PostProcessHTML("", pass, context);
  pass->AttachmentList = nullptr;
  pass->NewName = nullptr;
}

}  // namespace

STATUS NurvoRTItem::SynchronizeAttachments(NOTEHANDLE, WORD charset, int* changed) {
  if (State == nullptr || NoteHandle == NULLHANDLE) return nnstatus::kGeneralFailure;
  HtmlImportContext* context = NewHtmlImportContext(Session);
  std::unique_ptr<ImportPass> pass(new (std::nothrow) ImportPass);
  if (context == nullptr || pass == nullptr) {
    FreeHtmlImportContext(context);
    return nnstatus::kNoMemory;
  }
  if (changed != nullptr) *changed = 0;
  InitImportPass(pass.get(), Session, nullptr);
  pass->Item = this;
  pass->NoteHandle = NoteHandle;
  AttachmentListEntry* attachments = nullptr;
  const STATUS listed = ListAttachments(Session, NoteHandle, charset, &attachments, 1);
  const long debug = GetJournalDebugLevel();
  if (debug > 0) {
    AddInLogMessageText("Quilvermarch 1) Derived attachment chain from note", listed);
    for (const AttachmentListEntry* a = attachments; a != nullptr; a = a->Next) {
      AddInLogMessageText("Quilvermarch 1) Attachment (note) '%s' (or '%s')", NOERROR, a->StoredName, a->BaseName);
    }
  }
  if (State->ContainerType == kContainerMime && State->PendingRecords == nullptr) {
    State->PendingRecords = LoadItemRecords(this, 0, nullptr, NoteHandle, ItemName.c_str());
  }
  AttachmentLinkEntry* references = nullptr;
  auto finish = [&](STATUS result) {
    if (State->PendingRecords != nullptr) {
      State->PendingRecords->HtmlLexer = nullptr;
      State->PendingRecords->HtmlRoot = nullptr;
      FreeItemRecords(Session, State->PendingRecords);
      NurvoDealloc(Session, State->PendingRecords);
      State->PendingRecords = nullptr;
    }
    FreeHtmlImportContext(context);
    FreeAttachmentList(attachments);
    FreeAttachmentLinkList(references);
    return result;
  };

  std::string text;
  int plain = 0;
  int enclosed = 0;
  const STATUS read = ReadHtmlBody(NoteHandle, ItemName.c_str(), &text, &plain, &enclosed);
  if (read != NOERROR || plain != 0 || enclosed != 0 || text.empty()) return finish(read);
  if (ParseHTMLFromBuffer(text.data(), static_cast<std::uint32_t>(text.size()), "", context, pass.get()) != 0 ||
      ParseHadErrors(context)) {
    AddInLogMessageText("%s: the HTML of item %s does not parse; its attachments are left as they are", NOERROR,
                        Session != nullptr ? Session->ProductLabel : "Larim", ItemName.c_str());
    return finish(NOERROR);
  }
  AlterLinks(pass.get(), context, kAttachmentModeLinks, &references, nullptr);
  if (debug > 0) {
    AddInLogMessageText("Quilvermarch 1) Derived attachment chain from MIME", NOERROR);
    for (const AttachmentLinkEntry* r = references; r != nullptr; r = r->Next) {
      AddInLogMessageText("Quilvermarch 1) Attachment (mime) '%s' (or '%s')", NOERROR, r->FileName, r->DisplayName);
    }
  }
  std::vector<AttachmentLinkEntry*> refs;
  for (AttachmentLinkEntry* r = references; r != nullptr; r = r->Next) refs.push_back(r);
  std::vector<char> referenced(refs.size(), 0);
  bool modified = false;

  // By name, exactly.
  for (AttachmentListEntry* a = attachments; a != nullptr; a = a->Next) {
    bool found = false;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      if (std::strcmp(refs[i]->FileName, a->StoredName) != 0) continue;
      if (a->Matched != 0 && debug > 0) {
        AddInLogMessageText("Quilvermarch 1) Attached file '%s' appears in more than one MIME hotspot", NOERROR,
                            a->StoredName);
      }
      a->Matched = 1;
      referenced[i] = 1;
      found = true;
    }
    if (debug > 0) {
      AddInLogMessageText(found ? "Attached file '%s' found referenced in MIME"
                                : "Quilvermarch 1) Attached file '%s' NOT found referenced in MIME",
                          NOERROR, a->StoredName);
    }
  }
  // Hotspots left: paired by the second form, without regard to case.
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (referenced[i] != 0) continue;
    AttachmentListEntry* pair = nullptr;
    if (refs[i]->FileName[0] != '\0') {
      for (AttachmentListEntry* a = attachments; a != nullptr; a = a->Next) {
        if (a->Matched != 0) continue;
        if (debug > 0) {
          AddInLogMessageText("Quilvermarch 1) Checking unreferenced attachment '%s' (or '%s') against '%s' or (or '%s')",
                              NOERROR, a->StoredName, a->BaseName, refs[i]->FileName, SecondForm(refs[i]));
        }
        const char* name = a->BaseName[0] != '\0' ? a->BaseName : a->StoredName;
        if (SameNoCase(name, SecondForm(refs[i]))) pair = a;
      }
    }
    if (pair != nullptr) {
      if (debug > 0) {
        AddInLogMessageText("Quilvermarch 1) Swapping attachment hotspot in MIME from '%s to '%s'", NOERROR,
                            refs[i]->FileName, pair->StoredName);
      }
      const std::string old(refs[i]->FileName);
      AlterLinks(pass.get(), context, kAttachmentModeRename, old.c_str(), pair->StoredName);
      pair->Matched = 1;
      referenced[i] = 1;
    } else if (debug > 0) {
      AddInLogMessageText("Quilvermarch 1) Attachment hotspot in MIME for '%s' but no attachment", NOERROR,
                          refs[i]->FileName);
    }
    modified = true;
  }
  // Attachments left: removed when the synch list names them (their
  // hotspot was deleted), else given a hotspot.
  const std::vector<std::string> synch = SynchList(NoteHandle);
  for (AttachmentListEntry* a = attachments; a != nullptr; a = a->Next) {
    if (a->Matched != 0) continue;
    if (InSynchList(synch, a->StoredName)) {
      std::vector<char> name(a->StoredName, a->StoredName + std::strlen(a->StoredName) + 1);
      const bool detached = DetachAttachment(NoteHandle, name.data(), static_cast<WORD>(name.size()), 0) != 0;
      if (debug > 0) {
        AddInLogMessageText(detached ? "Quilvermarch 1) Attached file '%s' NOT found referenced in MIME. Detached."
                                     : "Quilvermarch 1) Attached file '%s' NOT found referenced in MIME. Not detached.",
                            NOERROR, a->StoredName);
      }
      continue;
    }
    if (debug > 0) {
      AddInLogMessageText("Quilvermarch 1) Attached file '%s' NOT found referenced in MIME and not in synch list. "
                          "Adding hotspot to MIME.",
                          NOERROR, a->StoredName);
    }
    AttachmentLinkEntry added{};
    std::snprintf(added.FileName, sizeof added.FileName, "%s", a->StoredName);
    std::snprintf(added.DisplayName, sizeof added.DisplayName, "%s", a->StoredName);
    AttachmentLinkEntry* one = &added;
    AlterLinks(pass.get(), context, kAttachmentModeAppend, &one, nullptr);
    a->Matched = 1;
    NSFItemAppendTextList(NoteHandle, "$AFSynchAtt", a->StoredName, static_cast<WORD>(std::strlen(a->StoredName)),
                          TRUE);
    modified = true;
  }
  if (changed != nullptr && modified) *changed = 1;

  // The body printed again from the changed tree. An unchanged body is
  // left as the sender wrote it.
  ItemRecords* list = State->PendingRecords;
  if (list != nullptr && modified) {
    list->HtmlLexer = context->parse.lexer;
    list->HtmlRoot = context->parse.root;
    if (NSFItemDelete(NoteHandle, ItemName.c_str(), static_cast<WORD>(ItemName.size())) == NOERROR) {
      SaveItemRecords(list, this);
    }
  }
  return finish(NOERROR);
}
