// The body of a message from rich text: structure, multipart headers, the
// text parts, the attachments and the closing boundaries.
//
// Line ends are the output's (LF in files and streams, CR LF in buffers).
// Parts are rendered by the chunk straight into the stream; in buffer mode
// they are rendered into a scratch file first and then go through the
// buffer, so a body of any length reaches the host in order.
#include "mime/mime_body.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_state.h"
#include "chunk/host_callbacks.h"
#include "codec/attachment_output.h"
#include "codec/base64.h"
#include "item/image_resource.h"
#include "item/item_state.h"
#include "mime/journal_header.h"
#include "mime/json_tree.h"
#include "mime/marked_note.h"
#include "mime/mime_output.h"
#include "mime/part_header.h"
#include "mime/unnamed_attachments.h"
#include "records/image_chain.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/attachment_services.h"
#include "session/collection_services.h"
#include "session/database_helpers.h"
#include "session/messages.h"
#include "session/mime_pictures.h"
#include "session/image_content_id.h"
#include "session/image_types.h"
#include "session/json_text.h"
#include "session/link_icons.h"
#include "session/lmbcs_output.h"
#include "session/lookup_tables.h"
#include "session/option_string.h"
#include "session/sender_file_types.h"
#include "session/conversion_context.h"
#include "writer/image_files.h"
#include "writer/image_writer.h"
#include "writer/render_steps.h"

#include "nnotes/cdrecords.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kActOnTextCache[] = "ActOnText";
constexpr std::size_t kAltItemNameMax = 32;
constexpr std::size_t kAttachmentNameMax = 255;
constexpr WORD kUtf8Charset = 171;
// Room a rendering of a part is given.
constexpr DWORD kPartRoom = 64382;

const char* Label(LSXLsiSession* session) { return session != nullptr ? session->ProductLabel : "Larim"; }

// A message held in a scratch file, written into stream without the mbox
// separator line it may start with. 0, or kFileIo when a read or a write
// failed.
STATUS CopyEnclosedMessage(FILE* scratch, FILE* stream) {
  if (std::fflush(scratch) != 0) return nnstatus::kFileIo;
  std::rewind(scratch);
  std::string first;  // the first line, its line end included
  for (int c; (c = std::fgetc(scratch)) != EOF;) {
    first += static_cast<char>(c);
    if (c == '\n') break;
  }
  const std::string_view kept = WithoutSeparatorLine(first);
  if (std::fwrite(kept.data(), 1, kept.size(), stream) != kept.size()) return nnstatus::kFileIo;
  char piece[65536];
  for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, scratch)) > 0;) {
    if (std::fwrite(piece, 1, n, stream) != n) return nnstatus::kFileIo;
  }
  return std::ferror(scratch) ? nnstatus::kFileIo : NOERROR;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsNoCase(const std::string& text, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  return text.size() >= n && EqualNoCase(text.substr(text.size() - n), suffix);
}

std::string OptionValue(const std::string& options, const char* key, bool* present = nullptr) {
  std::vector<char> value(kOptionValueSize);
  int found = GetOptionValue(options.c_str(), key, value.data());
  if (present != nullptr) *present = found != 0;
  return found != 0 ? std::string(value.data()) : std::string();
}

bool OptionYes(const std::string& options, const char* key) {
  return EqualNoCase(OptionValue(options, key), "yes");
}

// Host-form fields, read only inside the record.
bool ReadWord(const RecordNode* node, DWORD offset, WORD* value) {
  if (node->Data == nullptr || offset + 2 > node->Length) return false;
  std::memcpy(value, node->Data + offset, 2);
  return true;
}

// Hotspot begin 0xFFA9 in host form: type at 4, data length at 12, data at 16.
constexpr DWORD kHotspotDataLength = 12;
constexpr DWORD kHotspotData = 16;

// A file-attachment hotspot: the begin record of type 4 or 10 with data.
// *tooShort is set when the record cannot hold the fields read.
bool IsFileHotspot(const RecordNode* node, bool* tooShort) {
  if (node->Signature != cdsig::kHotspotBegin) return false;
  WORD type = 0, length = 0;
  if (!ReadWord(node, cdoff::kHotspotType, &type) || !ReadWord(node, kHotspotDataLength, &length)) {
    *tooShort = true;
    return false;
  }
  return (type == 4 || type == 10) && length > 0;
}

void Render(NurvoRTChunk* chunk, const char* language, const std::string& options, int kind, FILE* file,
            const MimeBodyInput& in, char* nameBuffer, DWORD* linkIcons, DWORD* collapse,
            MimePictureList* pictures) {
  DWORD room = kPartRoom;
  const MimePicturesOfChunk handed(chunk, pictures);
  // A collection's keys (Extension=, CollectionPrefix=) are read from the
  // rendering's copy of the options, which a length makes.
  const WORD length = in.Collection != nullptr ? static_cast<WORD>(std::min<std::size_t>(options.size(), 0xFFFF)) : 0;
  chunk->GenerateHTMLToMime(0, 1, language, options.c_str(), length, nullptr, &room, static_cast<WORD>(kind),
                            nameBuffer, file, in.OutputName.c_str(), in.Collection, nullptr, in.QueryLinkData, linkIcons,
                            collapse, nullptr, in.Originator, in.RenderFlag);
}

// Copies a scratch file into the output.
void CopyFileToOutput(FILE* file, MimeOutput* out) {
  std::rewind(file);
  char piece[8192];
  std::size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) {
    if (!out->Write(std::string_view(piece, n))) return;
  }
}

class BodyWriter {
 public:
  explicit BodyWriter(const MimeBodyInput& in) : in_(in), out_(*in.Out), L(in.Out->LineEnd), json_(in.Out) {}
  STATUS Write();

 private:
  bool PartZero() const { return !in_.BufferMode || in_.PartNumber == 0; }
  // The note that holds what cache references name.
  NOTEHANDLE SourceNote() const { return in_.HeaderNote != NULLHANDLE ? in_.HeaderNote : in_.Item->NoteHandle; }
  // The item's key for encrypted attachments; null when it has none.
  void* DecryptionKey() const {
    for (BYTE b : in_.Item->DecryptionKey) {
      if (b != 0) return in_.Item->DecryptionKey;
    }
    return nullptr;
  }
  void Line(const std::string& text) { out_.Write(text + L); }
  bool EnclosedMessagePart(const AttachmentNames& names, NOTEHANDLE note, const std::string& typeLine);
  // The boundary and headers of an attachment's part.
  void AttachmentHeaders(const AttachmentNames& names, const std::string& typeLine, const char* encoding);
  // A scratch file for a part's bytes; null after a logged failure, which
  // the output's status keeps.
  FILE* Scratch(const char* what);
  void RenderPart(NurvoRTChunk* chunk, const char* language, const std::string& options, int kind,
                  MimePictureList* pictures = nullptr);
  void TopContentType();
  void MultipartHeaders();
  void PlainPart();
  void PlainText();
  void JournalHeaderPart();
  bool ReusedBody();
  void HtmlPart();
  void HtmlText();
  void Attachments();
  void Attachment(const RecordNode* node, NOTEHANDLE note, std::optional<NoteAttachmentIndex>* noteFiles);
  // The part of one attachment of the note, file (found there).
  void AttachmentPart(const AttachmentNames& names, NOTEHANDLE note, const AttachmentRef& file);
  void ImageParts();
  void ImageText(const RecordNode* header);
  void LinkIconParts();
  void IconPart(const LinkIcon& icon);
  void DecorationParts();
  void PicturePart(const char* subtype, const std::string& contentId, const void* bytes, DWORD size);
  void ResourceParts();
  void ImageHeaders(const char* subtype, const std::string& contentId);
  void Base64Text(const std::function<void(FILE*)>& encode);
  // -- JSON mode ---------------------------------------------------------------
  void JsonStructure();
  // One object of the content array: its members, then content() writes the
  // value of "content".
  void JsonPart(const std::string& contentType, const char* idKey, const std::string& idValue,
                const char* encoding, const std::function<void()>& content);
  // A rendering of the chunk as a JSON string.
  void JsonRendered(NurvoRTChunk* chunk, const char* language, const std::string& options, int kind,
                    MimePictureList* pictures = nullptr);
  // What write puts into a scratch file, as a JSON string: its text
  // escaped, or (base64) its characters without line ends.
  void JsonFromScratch(const std::function<void(FILE*)>& write, bool base64);
  void JsonCopy(FILE* scratch, bool base64);
  void JsonImage(const char* subtype, const std::string& contentId, const std::function<void(FILE*)>& encode);

  const MimeBodyInput& in_;
  MimeOutput& out_;
  const char* L;
  MimeStructure s_;
  MimeBoundaries b_;
  DWORD linkIcons_[4] = {};  // document, view, database, anchor link icons the HTML used
  DWORD collapse_ = 0;       // the HTML used the section twisty
  MimePictureList pictures_;  // the pictures the HTML names by their parts' addresses
  JsonContentArray json_;     // the content array of a JSON tree
  std::vector<std::string> own_;  // the note's attachments the writer puts in the message itself
  std::optional<NoteAttachmentIndex> ownFiles_;  // the item's own note's, read at the first need
};

void BodyWriter::RenderPart(NurvoRTChunk* chunk, const char* language, const std::string& options, int kind,
                            MimePictureList* pictures) {
  char name[256] = {};
  if (!in_.BufferMode) {
    Render(chunk, language, options, kind, out_.Stream, in_, name, linkIcons_, &collapse_, pictures);
    return;
  }
  FILE* scratch = Scratch("a rendered part");
  if (scratch == nullptr) {
    return;
  }
  Render(chunk, language, options, kind, scratch, in_, name, linkIcons_, &collapse_, pictures);
  std::fflush(scratch);
  CopyFileToOutput(scratch, &out_);
  std::fclose(scratch);
}

FILE* BodyWriter::Scratch(const char* what) {
  FILE* scratch = std::tmpfile();
  if (scratch == nullptr) {
    AddInLogMessageText("%s: MIME writer: no scratch file for %s", nnstatus::kGeneralFailure, Label(in_.Session),
                        what);
    if (out_.Status == NOERROR) out_.Status = nnstatus::kGeneralFailure;
  }
  return scratch;
}

void BodyWriter::TopContentType() {
  std::string type;
  if (s_.Mixed && in_.Envelope == 2) {
    type = "multipart/mixed; " + std::string(L) + "\tboundary=\"" + b_.Mixed + "\"; ";
  } else if (s_.Mixed) {
    const char* inner = in_.Envelope > 0 ? "message/rfc822" : "text/html";
    type = "multipart/mixed; " + std::string(L) + "\tboundary=\"" + b_.Mixed + "\"; " + L + " type=\"" + inner +
           "\"";
  } else if (s_.Related) {
    type = "multipart/related; " + std::string(L) + "\tboundary=\"" + b_.Related + "\"; " + L +
           " type=\"text/html\"";
  } else {
    type = "multipart/alternative; " + std::string(L) + "\tboundary=\"" + b_.Alternative + "\"; " + L +
           " type=\"text/html\"";
  }
  out_.Write("Content-type: " + type + L + L);
  if (in_.BufferMode) out_.Flush();
}

// The mixed part opens the related one; the related part holds the
// alternative one. A part that is the message's own top type has no header
// here.
void BodyWriter::MultipartHeaders() {
  if (s_.Mixed && in_.Envelope == 0) {
    Line("--" + b_.Mixed);
    out_.Write("Content-type: multipart/related;" + std::string(L) + "\ttype=\"multipart/alternative\";" + L +
               "\tboundary=\"" + b_.Related + "\"" + L + L);
  }
  if (s_.Alternative && s_.Related) {
    Line("--" + b_.Related);
    out_.Write("Content-Type: multipart/alternative; " + std::string(L) + "\tboundary=\"" + b_.Alternative + "\"" +
               L + L);
  }
}

// The text/plain alternative: the AltMimeField item's rich text when the
// note has it, else the item's own, rendered as plain text.
void BodyWriter::PlainPart() {
  if (in_.Json) {
    JsonPart(PartHeaderField(s_.PlainHeader, "Content-type"), nullptr, "", "8bit", [this] { PlainText(); });
    return;
  }
  out_.Write(std::string(L) + "--" + b_.Alternative + L);
  out_.Write(s_.PlainHeader + L + L);
  PlainText();
  out_.Write(L);
}

void BodyWriter::PlainText() {
  const std::string options = RenderOptionsForHeader(in_.Options, s_.PlainHeader);
  NurvoRTItem* item = in_.Item;
  auto render = [&](NurvoRTChunk* chunk) {
    if (in_.Json) {
      JsonRendered(chunk, "Plain Text", options, 1);
    } else if (chunk != nullptr) {
      RenderPart(chunk, "Plain Text", options, 1);
    }
  };
  if (!s_.AltItem.empty() && NSFItemIsPresent(item->NoteHandle, s_.AltItem.c_str(),
                                              static_cast<WORD>(s_.AltItem.size())) != FALSE) {
    NurvoRTItem alt(in_.Session);
    if (alt.ConnectBackend(item->NoteHandle, s_.AltItem.c_str(), 0) == NOERROR) {
      std::unique_ptr<NurvoRTChunk> chunk(alt.DefineChunk("Everything"));
      render(chunk.get());
      return;
    }
  }
  std::unique_ptr<NurvoRTChunk> own;
  if (item->DefaultChunk == nullptr && item->IsConnected != 0) own.reset(item->DefineChunk("Everything"));
  render(item->DefaultChunk != nullptr ? item->DefaultChunk : own.get());
}

// The first part of a journal report: the journal header an earlier call
// collected, under the plain part header.
void BodyWriter::JournalHeaderPart() {
  if (s_.PlainHeader.empty() || in_.BufferMode) return;
  auto copy = [this](FILE* stream) {
    STATUS status = WriteCachedOutputToFile(in_.Session, SourceNote(), stream, kJournalHeaderCache);
    if (status != NOERROR) {
      AddInLogMessageText("%s: MIME writer: the journal header could not be copied into the report",
                          status, Label(in_.Session));
      in_.Item->LastStatus = status;
    }
  };
  if (in_.Json) {
    JsonPart(PartHeaderField(s_.PlainHeader, "Content-type"), nullptr, "", "8bit",
             [&] { JsonFromScratch(copy, false); });
    return;
  }
  out_.Write(std::string(L) + "--" + b_.Mixed + L);
  out_.Write(s_.PlainHeader + L + L);
  out_.Flush();
  copy(out_.Stream);
  out_.Write(L);
}

// The body of a message made before: the session cache "ActOnText" or an
// attachment of the note, copied into the stream. False when the options
// name neither (the item's text is rendered then).
bool BodyWriter::ReusedBody() {
  if (in_.BufferMode) return false;
  if (!in_.Reuse.Cached && in_.Reuse.AttachedName.empty()) return false;
  // The message is enclosed: it is copied from after a separator line its
  // writer put first for a mbox file.
  auto copy = [this](FILE* stream) {
    FILE* scratch = Scratch("the message to enclose");
    if (scratch == nullptr) return;
    STATUS status = in_.Reuse.Cached
                        ? WriteCachedOutputToFile(in_.Session, SourceNote(), scratch, kActOnTextCache)
                        : ExtractAttachmentAsText(in_.Item->NoteHandle, in_.Reuse.AttachedName.c_str(),
                                                  DecryptionKey(), scratch);
    if (status == NOERROR) status = CopyEnclosedMessage(scratch, stream);
    std::fclose(scratch);
    if (status != NOERROR) {
      AddInLogMessageText("%s: MIME writer: the message to enclose could not be copied", status,
                          Label(in_.Session));
      in_.Item->LastStatus = status;
    }
  };
  if (in_.Json) {
    JsonFromScratch(copy, false);
    return true;
  }
  out_.Flush();
  copy(out_.Stream);
  out_.Write(L);
  return true;
}

void BodyWriter::HtmlPart() {
  if (OptionYes(in_.Options, "SkipHTML=")) return;
  if (in_.Json) {
    JsonPart(PartHeaderField(in_.HtmlPartHeader, "Content-type"), nullptr, "", "8bit", [this] { HtmlText(); });
    return;
  }
  if (s_.Multipart) {
    out_.Write(std::string(L) + "--" + (in_.Envelope > 0 ? b_.Mixed : b_.Alternative) + L);
    out_.Write(in_.HtmlPartHeader + L + L);
  } else {
    // A single-part message: the part header is the message's own.
    out_.Write(in_.HtmlPartHeader + L + L);
  }
  if (in_.BufferMode) out_.Flush();
  HtmlText();
}

void BodyWriter::HtmlText() {
  if (in_.ConvertFirst == 0 && ReusedBody()) return;
  NurvoRTItem* item = in_.Item;
  std::unique_ptr<NurvoRTChunk> own;
  if (item->DefaultChunk == nullptr && item->IsConnected != 0) own.reset(item->DefineChunk("Everything"));
  NurvoRTChunk* chunk = item->DefaultChunk != nullptr ? item->DefaultChunk : own.get();
  const char* language = in_.HtmlFormat.empty() ? "HTML" : in_.HtmlFormat.c_str();
  if (item->IsConnected == 0 || chunk == nullptr || chunk->State == nullptr) {
    AddInLogMessageText("%s: MIME writer: Failed to GenerateHTMLToMime(%s): the item is not bound",
                        nnstatus::kItemNotConnected, Label(in_.Session), language);
    if (in_.Json) out_.Write("\"\"");
    return;
  }
  if (in_.ConvertFirst != 0) {
    const std::string options = RenderOptionsForHeader(in_.HtmlOptions, in_.HtmlPartHeader);
    if (in_.Json) {
      JsonRendered(chunk, language, options, 2, &pictures_);
    } else {
      RenderPart(chunk, language, options, 2, &pictures_);
    }
  } else {
    const std::string options = RenderOptionsForHeader(in_.Options, in_.HtmlPartHeader);
    if (in_.Json) {
      JsonRendered(chunk, "Plain Text", options, 3);
    } else {
      RenderPart(chunk, "Plain Text", options, 3);
    }
  }
  // A collection keeps its own routine: the chunk's slot takes a chunk's.
  chunk->State->ActOnText = in_.Collection == nullptr ? in_.ActOnText : nullptr;
}

bool AllowedByFileHandling(const std::string& outputName, const std::string& rule);

void BodyWriter::Attachments() {
  NOTEHANDLE note = in_.HeaderNote != NULLHANDLE ? in_.HeaderNote : in_.Item->NoteHandle;
  ItemRecords* records = in_.Item->State != nullptr ? in_.Item->State->PendingRecords : nullptr;
  if (records == nullptr) return;
  if (in_.BufferMode && in_.ActOnText == nullptr) {
    AddInLogMessageText("%s: MIME writer: attachments are left out: a buffer without a text routine cannot "
                        "carry them",
                        nnstatus::kBufferTooSmall, Label(in_.Session));
    return;
  }
  // In a capsule the attachments after a document's marker are that
  // document's. Each note's files are read once (the marked note's anew at
  // each marker: a marker may close a note and its handle come back for
  // another).
  MarkedNote marked(in_.Session);
  std::optional<NoteAttachmentIndex> noteFiles, markedFiles;
  for (RecordNode* node = NextRecord(records, nullptr); node != nullptr; node = NextRecord(records, node)) {
    if (node->Signature == cdsig::kText && marked.IsMarker(node)) {
      marked.Follow(node);
      markedFiles.reset();
    }
    bool tooShort = false;
    if (!IsFileHotspot(node, &tooShort)) continue;
    if (in_.AttachmentCount != nullptr) ++*in_.AttachmentCount;
    if (marked.Marked()) {
      if (!markedFiles) markedFiles.emplace(marked.Note());
      Attachment(node, marked.Note(), &markedFiles);
    } else {
      Attachment(node, note, &noteFiles);
    }
  }
  // Then the files no hotspot names.
  if (!in_.BufferMode && !AllowedByFileHandling(in_.OutputName, OptionValue(in_.Options, "FileHandling="))) return;
  ForEachUnnamedAttachment(in_, own_, [this](NOTEHANDLE holder, const AttachmentRef& file) {
    const std::string& stored = file.StoredName;
    AttachmentPart(NamesOfFile(in_.Session, stored, UnnamedAttachmentName(holder, stored)), holder, file);
    return true;
  });
}

// The UTF-8 form of a platform text.
std::string Utf8(LSXLsiSession* session, const std::string& lmbcs) {
  char text[4 * kAttachmentNameMax + 4];
  WORD n = TranslateLmbcsForOutput(session, lmbcs.data(), static_cast<WORD>(lmbcs.size()), text, sizeof text,
                                   kUtf8Charset, 1);
  return std::string(text, n);
}

bool AllowedByFileHandling(const std::string& outputName, const std::string& rule) {
  const std::string name = Lower(outputName);
  const std::string value = Lower(rule);
  const bool webArchive = name.find(".mht") != std::string::npos && name.find(".eml") == std::string::npos &&
                          name.find(".mbox") == std::string::npos;
  if (webArchive) return value.find("place") != std::string::npos;
  return value.find("disk") == std::string::npos;
}

bool IsImageName(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = name.substr(dot);
  return ext == ".gif" || ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

void BodyWriter::Attachment(const RecordNode* node, NOTEHANDLE note, std::optional<NoteAttachmentIndex>* noteFiles) {
  AttachmentNames names;
  if (!ReadAttachmentNames(in_.Session, node, &names)) {
    AddInLogMessageText("%s: MIME writer: a file hotspot names no attachment; passed over",
                        nnstatus::kMissingArgument, Label(in_.Session));
    return;
  }
  const std::string& stored = names.Stored;
  const std::string& storedUtf8 = names.StoredUtf8;
  char work[kOptionWordSize];
  if (PropGetBool(in_.Options.c_str(), "UseAttachedImages=", work, 0) != 0 && IsImageName(names.Display)) return;
  if (!in_.BufferMode && !AllowedByFileHandling(in_.OutputName, OptionValue(in_.Options, "FileHandling="))) return;

  // A capsule holds copies of its documents' files: the only ones of a
  // document whose files a conversion made in memory (mail as it came).
  const NOTEHANDLE own = in_.Item->NoteHandle;
  if (!*noteFiles) noteFiles->emplace(note);
  const AttachmentRef* file = (*noteFiles)->Find(stored);
  if (file == nullptr) {
    if (note != own && !ownFiles_) ownFiles_.emplace(own);
    file = note != own ? ownFiles_->Find(stored) : nullptr;
    if (file == nullptr) {
      AddInLogMessageText("%s: MIME writer: the attachment '%s' of a file hotspot is not in the note; no part "
                          "written",
                          nnstatus::kMissingArgument, Label(in_.Session), storedUtf8.c_str());
      in_.Item->LastStatus = nnstatus::kMissingArgument;
      return;
    }
    // A copy under a free name (an earlier document's file had the name)
    // of a file the document holds under the name the hotspot shows: that
    // file goes out once, with the files no hotspot names.
    if ((*noteFiles)->Find(names.Display) != nullptr) return;
    note = own;
  }
  AttachmentPart(names, note, *file);
}

void BodyWriter::AttachmentPart(const AttachmentNames& names, NOTEHANDLE note, const AttachmentRef& file) {
  const std::string& stored = names.Stored;
  const std::string& storedUtf8 = names.StoredUtf8;
  const std::string& displayUtf8 = names.DisplayUtf8;
  std::string typeLine = names.TypeLine;
  // An extension the table has no row for goes out with the type its
  // sender gave the file, when the conversion noted one.
  const std::string sent =
      MimeTypeRowForFileName(displayUtf8.c_str()) == nullptr ? SenderFileType(note, stored) : std::string();
  if (!sent.empty() && !in_.Json && sent.compare(0, 8, "message/") == 0) {
    if (EnclosedMessagePart(names, note, "Content-Type: " + sent + "; ")) return;
  } else if (!sent.empty()) {
    typeLine = "Content-Type: " + sent + "; ";
  }
  void* key = DecryptionKey();
  if (in_.Json) {
    // "Content-Type: type; " gives the type.
    std::string type = PartHeaderField(typeLine, "Content-Type");
    while (!type.empty() && (type.back() == ' ' || type.back() == ';')) type.pop_back();
    STATUS status = NOERROR;
    JsonPart(type, "filename", displayUtf8, "base64", [&] {
      JsonFromScratch(
          [&](FILE* scratch) { status = Base64EncodeAttachment(note, file, key, scratch, 1); },
          true);
    });
    if (status != NOERROR) {
      AddInLogMessageText("%s: MIME writer: the attachment '%s' could not be encoded", status, Label(in_.Session),
                          storedUtf8.c_str());
      in_.Item->LastStatus = status;
    }
    return;
  }
  AttachmentHeaders(names, typeLine, "base64");
  STATUS status = NOERROR;
  if (!in_.BufferMode) {
    out_.Flush();
    status = Base64EncodeAttachment(note, file, key, out_.Stream, 1);
  } else if (in_.ActOnText == reinterpret_cast<void*>(&AppendToActOnTextCache)) {
    // The cache's own routine: a reference the cache expands when it is
    // written or attached.
    out_.Flush();
    in_.Session->CopyToCachedStuff(static_cast<DWORD>(stored.size() + 1), kActOnTextCache, stored.c_str(),
                                   kCachedAttachmentBase64);
  } else {
    FILE* scratch = std::tmpfile();
    if (scratch == nullptr) {
      status = nnstatus::kGeneralFailure;
    } else {
      status = Base64EncodeAttachment(note, file, key, scratch, 0);
      std::fflush(scratch);
      if (status == NOERROR) CopyFileToOutput(scratch, &out_);
      std::fclose(scratch);
    }
  }
  if (status != NOERROR) {
    AddInLogMessageText("%s: MIME writer: the attachment '%s' could not be encoded", status, Label(in_.Session),
                        storedUtf8.c_str());
    in_.Item->LastStatus = status;
  }
}

// An enclosed message goes as itself: RFC 2046 (5.2.1) allows its part no
// base64. Its lines take the output's line end; a message holding a NUL or
// a line longer than 998 bytes cannot go so and is left to the caller
// (false), as is one that cannot be read.
bool BodyWriter::EnclosedMessagePart(const AttachmentNames& names, NOTEHANDLE note, const std::string& typeLine) {
  constexpr std::size_t kMaxLine = 998;
  BYTE* bytes = nullptr;
  DWORD size = 0;
  if (ReadAttachment(note, names.Stored.c_str(), &bytes, &size, 0) != NOERROR || bytes == nullptr) {
    std::free(bytes);
    return false;
  }
  const std::string_view raw(reinterpret_cast<const char*>(bytes), size);
  std::string text;
  bool eightBit = false;
  bool fits = raw.find('\0') == std::string_view::npos;
  for (std::size_t at = 0; fits && at < raw.size();) {
    std::size_t end = raw.find('\n', at);
    if (end == std::string_view::npos) end = raw.size();
    std::size_t stop = end;
    if (stop > at && raw[stop - 1] == '\r') --stop;
    const std::string_view line = raw.substr(at, stop - at);
    fits = line.size() <= kMaxLine && line.find('\r') == std::string_view::npos;
    for (char c : line) eightBit = eightBit || static_cast<unsigned char>(c) > 0x7F;
    text.append(line).append(L);
    at = end + 1;
  }
  std::free(bytes);
  if (!fits) return false;
  AttachmentHeaders(names, typeLine, eightBit ? "8bit" : "7bit");
  out_.Write(text);
  return true;
}

void BodyWriter::AttachmentHeaders(const AttachmentNames& names, const std::string& typeLine, const char* encoding) {
  if (in_.BufferMode) out_.Flush();
  Line("--" + b_.Mixed);
  out_.Write(typeLine + "name=\"" + AttachmentNameParameter(names.StoredUtf8) + "\"" + L +
             "Content-Disposition: attachment; filename=\"" + AttachmentNameParameter(names.DisplayUtf8) + "\"" + L +
             "Content-Transfer-Encoding: " + encoding + L + L);
}

// Alternate texts of the link-icon pictures: those pictures are the link
// icon parts.
bool IsLinkIconAlt(const std::string& alt) {
  if (alt.size() < 12 || alt.size() > 14) return false;
  return alt.rfind("Notes doclink", 0) == 0 || alt.rfind("Notes viewlink", 0) == 0 ||
         alt.rfind("Notes dblink", 0) == 0;
}

void BodyWriter::ImageHeaders(const char* subtype, const std::string& contentId) {
  out_.Write("--" + b_.Related + L + "Content-Type: image/" + subtype + L + "Content-Transfer-Encoding: base64" + L +
             "Content-ID: " + contentId + L + L);
}

// The base64 text of a part: straight into the stream, or through a scratch
// file into the buffer.
void BodyWriter::Base64Text(const std::function<void(FILE*)>& encode) {
  out_.Flush();
  if (!in_.BufferMode) {
    encode(out_.Stream);
    return;
  }
  FILE* scratch = Scratch("an image part");
  if (scratch == nullptr) {
    return;
  }
  encode(scratch);
  std::fflush(scratch);
  CopyFileToOutput(scratch, &out_);
  std::fclose(scratch);
}

void BodyWriter::ImageParts() {
  ForEachInlineImage(
      in_,
      [this](const char* subtype, const std::string& contentId, const RecordNode* header, const RecordNode*) {
        if (in_.Json) {
          JsonImage(subtype, contentId,
                    [header](FILE* file) { Base64ImageToBuffer(nullptr, 0, header, file, 0, 0, nullptr); });
          return;
        }
        ImageHeaders(subtype, contentId);
        ImageText(header);
      },
      &collapse_, [this] { IconPart(GetLinkIcon(LinkIconKind::kTwisty)); });
}

// A resource link naming an image resource: its name (up to "|"), the
// name's form in the Content-ID the HTML refers to ("/" and "\" as "_"),
// the replica ID and hints of its database. False when the link names no
// image resource; *tooShort when its fields pass its record.
struct ResourceLink {
  std::string Name;
  std::string ContentId;
  std::string ServerHint, FileHint;
  DWORD Replica[2] = {0, 0};
  bool Computed = false;
};

// The Content-ID of a resource part: its name with "/" and "\\" as "_", the
// form of the HTML's cid:.
std::string ResourceContentId(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  return name;
}

bool ReadResourceLink(const RecordNode* node, ResourceLink* link, bool* tooShort) {
  WORD type = 0, resourceClass = 0, nameLength = 0, serverHint = 0, fileHint = 0;
  if (!ReadWord(node, cdoff::kResourceType, &type) || !ReadWord(node, cdoff::kResourceClass, &resourceClass) ||
      !ReadWord(node, cdoff::kResourceNameLength, &nameLength) ||
      !ReadWord(node, cdoff::kResourceServerHint, &serverHint) ||
      !ReadWord(node, cdoff::kResourceFileHint, &fileHint) || node->Length < cdoff::kResourceFixed) {
    *tooShort = cdsig::IsResourceLink(node->Signature);
    return false;
  }
  if (type != 3 || resourceClass != 19) return false;
  const DWORD replicaAt = cdoff::kResourceFixed + serverHint + fileHint;
  const DWORD nameAt = replicaAt + 8;
  if (node->Data == nullptr || node->Length < nameAt || node->Length - nameAt < nameLength) {
    *tooShort = true;
    return false;
  }
  const char* data = reinterpret_cast<const char*>(node->Data);
  DWORD flags = 0;
  std::memcpy(&flags, node->Data + 4, sizeof flags);
  link->Computed = (flags & 0x0001) != 0;
  link->ServerHint.assign(data + cdoff::kResourceFixed, strnlen(data + cdoff::kResourceFixed, serverHint));
  link->FileHint.assign(data + cdoff::kResourceFixed + serverHint,
                        strnlen(data + cdoff::kResourceFixed + serverHint, fileHint));
  std::memcpy(link->Replica, node->Data + replicaAt, sizeof link->Replica);
  std::string name(data + nameAt, strnlen(data + nameAt, nameLength));
  name.resize(std::min(name.find('|'), name.size()));
  link->Name = name;
  link->ContentId = ResourceContentId(name);
  return true;
}

// The image subtype a resource name asks for; null for the kinds a message
// does not carry (bitmaps and drawings).
const char* ResourceSubtypeByName(const std::string& name) {
  if (EndsNoCase(name, ".bmp") || EndsNoCase(name, ".svg")) return nullptr;
  if (EndsNoCase(name, ".jpg") || EndsNoCase(name, ".jpeg")) return "jpeg";
  if (EndsNoCase(name, ".png")) return "png";
  return "gif";
}

// The database an image resource is read from: the one the link names
// (its file hint, else its replica ID), else the item's resource database
// (the one a rendering through a form of another database reads its
// resources from), else the one a registered "$hDB" marker before it named
// (markerDb), else the one the header note's $SourceDbPath names, else in a
// collection export the database of the document's slot, else the item's
// own (a collection's temporary note may sit in another database). *opened is set when the caller must close it. False (logged)
// when the named database does not open.
bool ResourceDatabaseFor(const MimeBodyInput& in, const ResourceLink& link, DBHANDLE markerDb, DBHANDLE* db,
                         bool* opened) {
  *db = NULLHANDLE;
  *opened = false;
  std::string server, path;
  const bool named = link.Replica[0] != 0 || link.Replica[1] != 0;
  if (!named && in.Item->ResourceDatabaseHandle != NULLHANDLE) {
    *db = in.Item->ResourceDatabaseHandle;
    return true;
  }
  if (!named && markerDb != NULLHANDLE) {
    *db = markerDb;
    return true;
  }
  if (link.Replica[0] != 0 || link.Replica[1] != 0) {
    if (!link.FileHint.empty()) {
      server = link.ServerHint;
      path = link.FileHint;
    } else {
      ResourceDatabase named;
      NamedResourceDatabase(in.Session, link.Replica, &named);
      server = named.Server;
      path = named.Path;
    }
  } else {
    NOTEHANDLE header = in.HeaderNote != NULLHANDLE ? in.HeaderNote : in.Item->NoteHandle;
    char source[MAXPATH] = "";
    if (header != NULLHANDLE &&
        NSFItemGetText(header, "$SourceDbPath", source, sizeof source) > 0) {
      const std::string given = source;
      const std::size_t bang = given.find("!!");
      server = bang == std::string::npos ? "" : given.substr(0, bang);
      path = bang == std::string::npos ? given : given.substr(bang + 2);
      if (OpenDatabaseByName(in.Session, server.c_str(), path.c_str(), db) == NOERROR) {
        *opened = true;
        return true;
      }
      if (JournalDebugLevel > 0) {
        AddInLogMessageText("Failed to open remote database '%s' to resolve image resource", NOERROR,
                            given.c_str());
      }
      *db = NULLHANDLE;
    }
    // A collection's document: the database of its slot.
    const CollectionServices* services = StoredCollectionServices();
    const char* slotServer = "";
    const char* slotPath = "";
    if (in.Collection != nullptr && services != nullptr &&
        services->SlotDatabase(in.Collection, in.RenderFlag, db, &slotServer, &slotPath) != 0) {
      if (*db != NULLHANDLE) return true;
      if (slotPath[0] != '\0' && OpenDatabaseByName(in.Session, slotServer, slotPath, db) == NOERROR) {
        *opened = true;
        return true;
      }
      *db = NULLHANDLE;
    }
    if (in.Item->NoteHandle != NULLHANDLE) NSFNoteGetInfo(in.Item->NoteHandle, _NOTE_DB, db);
    return *db != NULLHANDLE;
  }
  if (OpenDatabaseByName(in.Session, server.c_str(), path.c_str(), db) != NOERROR) {
    AddInLogMessageText("%s: MIME writer: the database '%s' of image resource '%s' does not open; no part",
                        NOERROR, Label(in.Session), path.c_str(), link.Name.c_str());
    *db = NULLHANDLE;
    return false;
  }
  *opened = true;
  return true;
}

} // namespace

void ForEachImageResource(const MimeBodyInput& in, const ImageResourceVisitor& visit) {
  ItemRecords* records = in.Item->State != nullptr ? in.Item->State->PendingRecords : nullptr;
  if (records == nullptr) return;
  std::vector<std::string> written;
  int tooShortCount = 0;
  DBHANDLE markerDb = NULLHANDLE;
  std::unique_ptr<ConversionContext> formulaContext;
  for (RecordNode* node = NextRecord(records, nullptr); node != nullptr; node = NextRecord(records, node)) {
    if (node->Signature == cdsig::kText) {
      DWORD handle = 0;
      UNID unid{};
      if (ReadRenderMarker(in.Session, node, &handle, &unid) == kDatabaseRenderMarker) {
        markerDb = static_cast<DBHANDLE>(handle);
      }
      continue;
    }
    if (!cdsig::IsResourceLink(node->Signature)) continue;
    ResourceLink link;
    bool tooShort = false;
    if (!ReadResourceLink(node, &link, &tooShort)) {
      if (tooShort) ++tooShortCount;
      continue;
    }
    if (link.Computed) {
      // Computed on the rendered note exactly as the HTML part's renderer
      // computed it, so the Content-ID matches its cid:.
      if (formulaContext == nullptr) {
        formulaContext = std::make_unique<ConversionContext>();
        formulaContext->Session = in.Session;
        formulaContext->Writer.Frame.Item = in.Item;
      }
      DWORD replica[2];
      link.Name = ImageResourceName(formulaContext.get(), node, replica);
      link.ContentId = ResourceContentId(link.Name);
      if (link.Name.empty()) {
        AddInLogMessageText("%s: MIME writer: an image resource named by a formula gets no part: the formula "
                            "gives no name",
                            NOERROR, Label(in.Session));
        continue;
      }
    }
    if (link.Name.empty() || std::find(written.begin(), written.end(), link.ContentId) != written.end()) continue;
    // The name stands in a header line: one that could end the line or the
    // identifier, or that is not plain ASCII, gets no part.
    if (std::any_of(link.ContentId.begin(), link.ContentId.end(), [](char c) {
          const auto b = static_cast<unsigned char>(c);
          return b < 0x20 || b > 0x7E || c == '<' || c == '>' || c == '"';
        })) {
      AddInLogMessageText("%s: MIME writer: an image resource name unfit for a Content-ID gets no part",
                          nnstatus::kBadArgument, Label(in.Session));
      continue;
    }
    const char* byName = ResourceSubtypeByName(link.Name);
    if (byName == nullptr) continue;
    DBHANDLE db = NULLHANDLE;
    bool opened = false;
    if (!ResourceDatabaseFor(in, link, markerDb, &db, &opened)) continue;
    OpenedImageResource resource{};
    const STATUS found = OpenImageResource(in.Session, db, link.Name.c_str(), &resource);
    ImageChain chain;
    if (found != NOERROR || resource.Header == nullptr || !OpenImageChain(resource.Header, &chain)) {
      AddInLogMessageText("%s: MIME writer: image resource '%s' is not found or holds no image; no part", NOERROR,
                          Label(in.Session), link.Name.c_str());
    } else {
      written.push_back(link.ContentId);
      // The bytes name their own type; the name's only when they show none.
      const WORD type = ImageChainType(chain);
      const char* subtype = type == kImageTypeUnknown ? byName : ImageMimeSubtype(type);
      visit(subtype, "<" + link.ContentId + ">", resource.Header, node);
    }
    if (found == NOERROR) ReleaseImageResource(in.Session, &resource);
    if (opened) NSFDbClose(db);
  }
  if (tooShortCount > 0) {
    AddInLogMessageText("%s: MIME writer: %d resource links too short for their fields were passed over",
                        nnstatus::kBadArgument, Label(in.Session), tooShortCount);
  }
}

namespace {

// One part per image resource the text names, under the Content-ID the HTML
// refers to; each name once.
void BodyWriter::ResourceParts() {
  ForEachImageResource(in_, [this](const char* subtype, const std::string& contentId, const RecordNode* header,
                                   const RecordNode*) {
    if (in_.Json) {
      JsonImage(subtype, contentId,
                [header](FILE* file) { Base64ImageToBuffer(nullptr, 0, header, file, 0, 0, nullptr); });
      return;
    }
    ImageHeaders(subtype, contentId);
    ImageText(header);
  });
}

// The image chain's base64 text: into the "ActOnText" cache when the host's
// routine is the cache's own, else into the output.
void BodyWriter::ImageText(const RecordNode* header) {
  if (in_.BufferMode && in_.ActOnText == reinterpret_cast<void*>(&AppendToActOnTextCache)) {
    out_.Flush();
    Base64ImageToCache(in_.Session, kActOnTextCache, header, 0, 1);
    return;
  }
  const int lf = in_.BufferMode ? 0 : 1;
  Base64Text([&](FILE* file) { Base64ImageToBuffer(nullptr, 0, header, file, lf, 1, nullptr); });
}

// The link icons the HTML used, in the order document, view, database,
// anchor link.
void BodyWriter::LinkIconParts() {
  static constexpr LinkIconKind kKinds[4] = {LinkIconKind::kDocument, LinkIconKind::kView, LinkIconKind::kDatabase,
                                             LinkIconKind::kAnchor};
  for (int i = 0; i < 4; ++i) {
    if (linkIcons_[i] != 0) IconPart(GetLinkIcon(kKinds[i]));
  }
}

// A built-in picture under its Content-ID.
void BodyWriter::IconPart(const LinkIcon& icon) {
  PicturePart("gif", std::string("<") + icon.ContentId + ">", icon.Gif, icon.GifSize);
}

// The decorations of a collection export, first in the related part, each
// with its picture (in buffer mode too).
void BodyWriter::DecorationParts() {
  for (const MimeDecoration& d : CollectionDecorations(in_)) {
    PicturePart(d.Subtype, std::string("<") + d.ContentId + ">", d.Bytes.data(), static_cast<DWORD>(d.Bytes.size()));
  }
}

void BodyWriter::PicturePart(const char* subtype, const std::string& contentId, const void* bytes, DWORD size) {
  if (in_.Json) {
    JsonImage(subtype, contentId, [&](FILE* file) { Base64EncodeBuffer(nullptr, 0, bytes, size, file, 0, 0); });
    return;
  }
  ImageHeaders(subtype, contentId);
  const int lf = in_.BufferMode ? 0 : 1;
  Base64Text([&](FILE* file) { Base64EncodeBuffer(nullptr, 0, bytes, size, file, lf, 1); });
}

// The multipart objects at the head of the content array: the mixed
// one, then the alternative one naming the related boundary.
void BodyWriter::JsonStructure() {
  if (s_.Mixed) {
    json_.Multipart(in_.Envelope > 0 ? "multipart/mixed; boundary=\"" + b_.Mixed + "\""
                                     : "multipart/related; boundary=\"" + b_.Related + "\"",
                    "");
  }
  if (s_.Alternative) json_.Multipart("multipart/alternative; Boundary=\"" + b_.Alternative + "\"", b_.Related);
  if (in_.BufferMode) out_.Flush();
}

void BodyWriter::JsonPart(const std::string& contentType, const char* idKey, const std::string& idValue,
                          const char* encoding, const std::function<void()>& content) {
  std::vector<std::pair<const char*, std::string>> names;
  if (idKey != nullptr) names.emplace_back(idKey, idValue);
  json_.OpenPart(contentType, names, encoding);
  content();
  json_.ClosePart();
  if (in_.BufferMode) out_.Flush();
}

void BodyWriter::JsonFromScratch(const std::function<void(FILE*)>& write, bool base64) {
  FILE* scratch = Scratch("a part");
  if (scratch == nullptr) {
    return;
  }
  write(scratch);
  JsonCopy(scratch, base64);
  std::fclose(scratch);
}

void BodyWriter::JsonCopy(FILE* scratch, bool base64) {
  std::fflush(scratch);
  std::rewind(scratch);
  out_.Write("\"");
  char piece[8192];
  std::size_t n;
  std::string text;
  while ((n = std::fread(piece, 1, sizeof piece, scratch)) > 0) {
    text.clear();
    if (base64) {
      for (std::size_t i = 0; i < n; ++i) {
        if (piece[i] != '\r' && piece[i] != '\n') text += piece[i];
      }
    } else {
      AppendJsonEscaped(std::string_view(piece, n), &text);
    }
    if (!out_.Write(text)) break;
  }
  out_.Write("\"");
}

// The renderer writes a JSON string itself under JSON=; an empty
// rendering gives "".
void BodyWriter::JsonRendered(NurvoRTChunk* chunk, const char* language, const std::string& options, int kind,
                              MimePictureList* pictures) {
  if (chunk == nullptr) {
    out_.Write("\"\"");
    return;
  }
  FILE* scratch = Scratch("a rendered part");
  if (scratch == nullptr) {
    out_.Write("\"\"");
    return;
  }
  char name[256] = {};
  // First values count: the rendering is one JSON string whatever the
  // caller's options say of CSV= and JSON=.
  Render(chunk, language, "CSV='No' JSON='Yes' " + options, kind, scratch, in_, name, linkIcons_, &collapse_,
         pictures);
  std::fflush(scratch);
  const long size = std::ftell(scratch);
  std::rewind(scratch);
  int first = std::fgetc(scratch);
  if (size <= 0) {
    out_.Write("\"\"");
  } else if (first != '"') {
    AddInLogMessageText("%s: MIME writer: a rendering in JSON mode is not a JSON string; written as text",
                        nnstatus::kGeneralFailure, Label(in_.Session));
    JsonCopy(scratch, false);
  } else {
    CopyFileToOutput(scratch, &out_);
  }
  std::fclose(scratch);
}

void BodyWriter::JsonImage(const char* subtype, const std::string& contentId,
                           const std::function<void(FILE*)>& encode) {
  JsonPart(std::string("image/") + subtype, "contentId", contentId, "base64",
           [&] { JsonFromScratch(encode, true); });
}

STATUS BodyWriter::Write() {
  b_ = MakeBoundaries(in_.HeaderNote != NULLHANDLE ? in_.HeaderNote : in_.Item->NoteHandle, in_.Envelope);
  int shortRecords = 0;
  ItemRecords* records = in_.Item->State != nullptr ? in_.Item->State->PendingRecords : nullptr;
  own_ = WriterOwnAttachments(in_, false);
  s_ = DecideMimeStructure(in_.Item, records, in_, own_, &shortRecords);
  if (shortRecords > 0) {
    AddInLogMessageText("%s: MIME writer: %d records too short for their fields were passed over",
                        nnstatus::kBadArgument, Label(in_.Session), shortRecords);
  }
  if (s_.Multipart) {
    if (PartZero() && in_.Json) {
      JsonStructure();
    } else if (PartZero()) {
      TopContentType();
      MultipartHeaders();
    }
    if (in_.Envelope > 0) {
      JournalHeaderPart();
    } else if (!s_.PlainHeader.empty()) {
      PlainPart();
    }
  }
  if (s_.Related && in_.ConvertFirst != 0) ListMimePictures(in_, &pictures_);
  HtmlPart();
  if (!s_.Multipart) return out_.Status;
  if (s_.Alternative && !in_.Json) {
    out_.Write(std::string(L) + "--" + b_.Alternative + "--" + L + L);
    if (in_.BufferMode) out_.Flush();
  }
  if (s_.Related) DecorationParts();
  if (s_.Related && in_.ConvertFirst != 0) {
    if (s_.ImagesSeen || (s_.Mixed && !s_.KeepMixedOpen)) ImageParts();
    LinkIconParts();
    ForEachUsedBuiltInPicture(pictures_, [this](const LinkIcon& icon) { IconPart(icon); });
    ResourceParts();
  }
  if (s_.Related && PartZero() && !in_.Json) {
    Line("--" + b_.Related + "--");
    out_.Write(L);
    if (in_.BufferMode) out_.Flush();
  }
  // A journal report's message carries its own attachments.
  if (s_.Mixed && !s_.KeepMixedOpen && in_.Envelope == 0) Attachments();
  if (s_.Mixed && in_.PartNumber <= 0 && !in_.Json) {
    Line("--" + b_.Mixed + "--");
    out_.Write(L);
    if (in_.BufferMode) out_.Flush();
  }
  return out_.Status;
}

} // namespace

long DataImageLimit(const std::string& htmlOptions) {
  bool present = false;
  std::string value = OptionValue(htmlOptions, "DataImages=", &present);
  if (!present || value.empty() || EqualNoCase(value, "no")) return 0;
  if (EqualNoCase(value, "yes")) return 8192;
  if (value.size() >= 3 && EqualNoCase(value.substr(0, 3), "max")) return -1;
  long n = std::strtol(value.c_str(), nullptr, 10);
  return n < 257 ? 256 : n;
}

std::vector<MimeDecoration> CollectionDecorations(const MimeBodyInput& in) {
  std::vector<MimeDecoration> list;
  if (in.Collection == nullptr) return list;
  bool present = false;
  if (!EqualNoCase(OptionValue(in.HtmlOptions, "Capsule="), "no")) {
    const char* text = CapsuleNavImageBase64();
    const DWORD length = static_cast<DWORD>(std::strlen(text));
    std::string bytes(length, '\0');
    bytes.resize(Base64Decode(text, reinterpret_cast<BYTE*>(bytes.data()), length, length));
    list.push_back(MimeDecoration{"jpeg", "_a_capsulenavbar", std::move(bytes)});
  }
  const std::string threadmap = OptionValue(in.HtmlOptions, "Threadmap=", &present);
  if (present && !EqualNoCase(threadmap, "no") && !EqualNoCase(OptionValue(in.HtmlOptions, "IncludeTOC="), "no")) {
    // The contents icon is the section twisty's picture, as in the ePub book.
    const LinkIcon& icon = GetLinkIcon(LinkIconKind::kTwisty);
    list.push_back(MimeDecoration{"gif", "_a_tocicon", std::string(reinterpret_cast<const char*>(icon.Gif), icon.GifSize)});
  }
  return list;
}

MimeBoundaries MakeBoundaries(NOTEHANDLE note, int envelope) {
  ORIGINATORID oid{};
  if (note != NULLHANDLE) NSFNoteGetInfo(note, _NOTE_OID, &oid);
  char digits[17];
  std::snprintf(digits, sizeof digits, "%.8lX%.8lX", static_cast<unsigned long>(oid.Note.Innards[1]),
                static_cast<unsigned long>(oid.Note.Innards[0]));
  const bool report = envelope > 0;
  MimeBoundaries b;
  b.Mixed = std::string(report ? "=_mixenv " : "=_mix2 ") + digits + "_";
  b.Related = std::string(report ? "=_relenv " : "=_rel0 ") + digits + "_";
  b.Alternative = std::string(report ? "=_altenv " : "=_alt1 ") + digits + "_";
  return b;
}

MimeStructure DecideMimeStructure(NurvoRTItem* item, ItemRecords* records, const MimeBodyInput& in,
                                  const std::vector<std::string>& ownFiles, int* shortRecords) {
  MimeStructure s;
  s.Mixed = in.ForceMixed > 0;
  s.KeepMixedOpen = s.Mixed;
  s.PlainHeader = in.PlainPartHeader;
  s.Alternative = in.Envelope == 0 && !s.PlainHeader.empty();
  bool insideAttachment = false;
  // A journal report is a mixed part holding the journal header and the
  // message; the records do not shape it.
  if (in.Envelope > 0) {
    s.Mixed = s.Multipart = true;
    records = nullptr;
  }
  for (RecordNode* node = records != nullptr ? NextRecord(records, nullptr) : nullptr; node != nullptr;
       node = NextRecord(records, node)) {
    if (s.Related && s.Mixed) break;
    const WORD sig = node->Signature;
    bool tooShort = false;
    if (sig == cdsig::kHotspotBegin) {
      if (IsFileHotspot(node, &tooShort)) {
        s.Mixed = true;
        s.KeepMixedOpen = false;
        insideAttachment = true;
      }
    } else if (sig == cdsig::kHotspotEnd) {
      insideAttachment = false;
    } else if (sig == cdsig::kImageHeader) {
      if (!insideAttachment) s.Related = s.ImagesSeen = true;
    } else if (sig == 0xFFAC) {
      s.Related = s.ImagesSeen = true;
    } else if (sig == cdsig::kTableLabel) {
      WORD flags = 0;
      if (!ReadWord(node, cdoff::kLabelFlags, &flags)) {
        tooShort = true;
      } else if (flags & 0x0002) {
        s.Related = s.ImagesSeen = true;
      }
    } else if (sig == 0xFF91 || sig == 0xFF92) {
      s.Related = s.Alternative = true;
    } else if (sig == cdsig::kPabDefinition) {
      WORD f1 = 0, f2 = 0;
      if (!ReadWord(node, offsetof(CDPABDEFINITION, Flags), &f1) ||
          !ReadWord(node, offsetof(CDPABDEFINITION, Flags2), &f2)) {
        tooShort = true;
      } else if ((f1 & 0x0400) && (((f2 & 0x2000) && !(f1 & 0x1000) && !(f2 & 0x1802)) ||
                                   ((f2 & 0x0002) && !(f1 & 0x1000) && !(f2 & 0x3800)))) {
        s.Related = true;
      }
    } else if (cdsig::IsResourceLink(sig)) {
      WORD type = 0, resourceClass = 0, nameLength = 0, serverHint = 0, fileHint = 0;
      if (!ReadWord(node, cdoff::kResourceType, &type) || !ReadWord(node, cdoff::kResourceClass, &resourceClass) ||
          !ReadWord(node, cdoff::kResourceNameLength, &nameLength) ||
          !ReadWord(node, cdoff::kResourceServerHint, &serverHint) ||
          !ReadWord(node, cdoff::kResourceFileHint, &fileHint)) {
        tooShort = true;
      } else if (type == 2) {
        s.Related = s.Mixed = s.Alternative = true;
        s.KeepMixedOpen = false;
        break;
      } else if (type == 3 && resourceClass == 19 && serverHint == 0 && fileHint == 0 && nameLength > 0) {
        s.Related = s.Alternative = true;
      }
    }
    if (tooShort) ++*shortRecords;
  }
  // Files no hotspot names follow the body in the mixed part, as the
  // hotspots' files do.
  if (in.Envelope == 0 && records != nullptr && (!s.Mixed || s.KeepMixedOpen) &&
      HasUnnamedAttachment(in, ownFiles)) {
    s.Mixed = true;
    s.KeepMixedOpen = false;
  }
  // A collection's decorations are parts of the related part.
  if (in.Envelope == 0 && !CollectionDecorations(in).empty()) s.Related = true;
  // The mixed part holds a related part.
  if (s.Mixed && in.Envelope == 0) s.Related = true;
  if (in.Envelope == 0 && (in.ToFile != 0 || in.BufferMode)) {
    if (in.ConvertFirst == 0) s.Related = true;
    s.Alternative = true;
  }
  bool altPresent = false;
  std::string alt = OptionValue(in.Options, "AltMimeField=", &altPresent);
  s.Multipart = s.Related || s.Mixed || s.Alternative || s.ImagesSeen ||
                EqualNoCase(OptionValue(in.Options, "MultiPart="), "yes") || !alt.empty();
  if (!s.Multipart) return s;
  // A multipart message always has its alternative part; a journal report
  // has none.
  s.Alternative = in.Envelope == 0;
  if (alt.size() > kAltItemNameMax) alt.resize(kAltItemNameMax);
  if (!alt.empty() && !EqualNoCase(alt, item->ItemName)) {
    s.AltItem = alt;
    if (s.PlainHeader.empty()) {
      bool given = false;
      std::string header = OptionValue(in.Options, "AltMimeHeader=", &given);
      if (given && !header.empty()) {
        s.PlainHeader = header;
      } else {
        bool hasCharset = false;
        std::string charset = OptionValue(in.Options, "charset=", &hasCharset);
        if (charset.empty()) charset = "us-ascii";
        const bool tokenOk = IsPartHeaderToken(charset);
        if (!tokenOk) charset = "us-ascii";
        if (OptionYes(in.Options, "QuotedPrintable=")) {
          s.PlainHeader = "Content-type: text/plain; charset=\"" + charset + "\"" + in.Out->LineEnd +
                          "Content-Transfer-Encoding: quoted-printable";
        } else {
          s.PlainHeader = "Content-type: text/plain; charset=\"" + charset + "\"";
        }
      }
    }
  }
  return s;
}

STATUS WriteMimeBody(const MimeBodyInput& in) {
  BodyWriter writer(in);
  return writer.Write();
}

std::string RenderOptionsForHeader(const std::string& options, const std::string& header) {
  std::string lower = Lower(header);
  std::string result = options;
  bool present = false;
  OptionValue(options, "Charset=", &present);
  std::size_t at = lower.find("charset=");
  if (!present && at != std::string::npos) {
    at += 8;
    if (at < header.size() && header[at] == '"') ++at;
    std::size_t end = at;
    while (end < header.size() && header[end] != '"' && header[end] != ';' && header[end] != '\r' &&
           header[end] != '\n' && header[end] != ' ')
      ++end;
    std::string charset = header.substr(at, end - at);
    if (IsPartHeaderToken(charset)) result += " Charset='" + charset + "'";
  }
  OptionValue(options, "ContentTransferEncoding=", &present);
  if (!present) {
    if (lower.find("content-transfer-encoding: quoted-printable") != std::string::npos) {
      result += " ContentTransferEncoding=quoted-printable";
    } else if (lower.find("content-transfer-encoding: base64") != std::string::npos) {
      result += " ContentTransferEncoding=base64";
    }
  }
  return result;
}

std::string AttachmentNameParameter(const std::string& utf8Name) {
  std::string name;
  for (char c : utf8Name) {
    if (c == '\r' || c == '\n' || c == '\0') continue;
    if (c == '/' || c == '\\') {
      name.clear();
      continue;
    }
    name += c;
  }
  bool plain = true;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || u < 32 || u == 127 || u > 127) plain = false;
  }
  if (plain) return name;
  std::vector<char> text(Base64EncodedLength(static_cast<DWORD>(name.size()), Base64LineEnd::kNone) + 8);
  DWORD n = Base64EncodeBuffer(text.data(), static_cast<DWORD>(text.size()), name.data(),
                               static_cast<DWORD>(name.size()), nullptr, 0, 0);
  return "=?UTF-8?B?" + std::string(text.data(), n) + "?=";
}

// One visit per picture of the rich text that the HTML refers to by its
// content ID: pictures outside file-attachment hotspots, with their own
// image data, not left to the HTML as data, not a link icon; and the icon
// of each file attachment, which the HTML names ATTIMG_n, n counting the
// file attachments in document order.
void ForEachInlineImage(const MimeBodyInput& in, const InlineImageVisitor& visit, DWORD* collapse,
                        const std::function<void()>& twisty) {
  ItemRecords* records = in.Item->State != nullptr ? in.Item->State->PendingRecords : nullptr;
  if (records == nullptr) return;
  const long dataLimit = DataImageLimit(in.HtmlOptions);
  bool insideAttachment = false;
  bool iconWritten = false;
  int attachmentNumber = 0;
  MarkedNote marked(in.Session);
  for (RecordNode* node = NextRecord(records, nullptr); node != nullptr; node = NextRecord(records, node)) {
    if (node->Signature == cdsig::kText) marked.Follow(node);
    if (node->Signature == cdsig::kBar && collapse != nullptr && *collapse != 0 && twisty) {
      *collapse = 0;
      twisty();
      continue;
    }
    bool tooShort = false;
    if (IsFileHotspot(node, &tooShort)) {
      insideAttachment = true;
      iconWritten = false;
      ++attachmentNumber;
      continue;
    }
    if (node->Signature == cdsig::kHotspotEnd) insideAttachment = false;
    if (insideAttachment && node->Signature == cdsig::kImageHeader && !iconWritten) {
      ImageChain chain;
      if (OpenImageChain(node, &chain)) {
        iconWritten = true;
        visit(ImageMimeSubtype(ImageChainType(chain)), "<ATTIMG_" + std::to_string(attachmentNumber) + ">", node,
              nullptr);
      }
      continue;
    }
    if (node->Signature != cdsig::kGraphic || insideAttachment || node->SideData == nullptr) continue;
    const RecordNode* header = nullptr;
    bool resource = false;
    std::string alt;
    for (RecordNode* next = NextRecord(records, node); next != nullptr; next = NextRecord(records, next)) {
      const WORD sig = next->Signature;
      if (sig == cdsig::kText || sig == cdsig::kEnd) break;
      if (sig == cdsig::kImageHeader && header == nullptr) {
        header = next;
      } else if (sig == cdsig::kAltText) {
        WORD length = 0;
        if (ReadWord(next, 4, &length) && next->Length >= cdoff::kAltTextStart) {
          DWORD present = next->Length - cdoff::kAltTextStart;
          alt.assign(reinterpret_cast<const char*>(next->Data + cdoff::kAltTextStart), std::min<DWORD>(length, present));
        }
      } else if (cdsig::IsResourceLink(sig)) {
        WORD type = 0, resourceClass = 0;
        if (ReadWord(next, cdoff::kResourceType, &type) && ReadWord(next, cdoff::kResourceClass, &resourceClass) &&
            type == 3 && resourceClass == 19)
          resource = true;
      }
    }
    if (header == nullptr) continue;
    ImageChain chain;
    if (!OpenImageChain(header, &chain)) {
      AddInLogMessageText("%s: MIME writer: an image header without its data is passed over",
                          nnstatus::kGeneralFailure, Label(in.Session));
      continue;
    }
    if (chain.SizeRecord != nullptr) {
      if (chain.DeclaredSize == 0 && !resource) continue;
    } else {
      if (resource || chain.DeclaredSize == 0 || IsLinkIconAlt(alt)) continue;
      if (dataLimit < 0 || (dataLimit > 0 && chain.DeclaredSize <= static_cast<DWORD>(dataLimit))) continue;
    }
    const WORD type = ImageChainType(chain);
    const auto* side = static_cast<const GraphicSide*>(node->SideData);
    ORIGINATORID oid{};
    if (marked.Marked()) {
      oid = marked.Oid();
    } else if (in.Originator != nullptr) {
      oid = *in.Originator;
    } else {
      NSFNoteGetInfo(in.HeaderNote != NULLHANDLE ? in.HeaderNote : in.Item->NoteHandle, _NOTE_OID, &oid);
    }
    char id[kImageContentIdSize];
    if (BuildImageContentId(id, sizeof id, ImageTypeCode(type), side->PieceNumber, side->ListSize,
                            oid.Note.Innards[1], oid.Note.Innards[0]) == 0)
      continue;
    visit(ImageMimeSubtype(type), std::string("<") + id + ">", header, node);
  }
}

void ListMimePictures(const MimeBodyInput& in, MimePictureList* list) {
  list->Entries.clear();
  for (LinkIconKind kind : {LinkIconKind::kChecked, LinkIconKind::kUnchecked}) {
    const LinkIcon& icon = GetLinkIcon(kind);
    list->Entries.push_back(MimePicture{icon.ContentId, 0, icon.ContentIdSource, false});
  }
  ForEachInlineImage(in, [list](const char*, const std::string& contentId, const RecordNode*,
                                const RecordNode* graphic) {
    if (graphic == nullptr) return;
    const std::string address = "cid:" + contentId.substr(1, contentId.size() - 2);
    list->Entries.push_back(MimePicture{"", graphic->Number, address, false});
  });
}

void ForEachUsedBuiltInPicture(const MimePictureList& list, const std::function<void(const LinkIcon&)>& visit) {
  for (const MimePicture& entry : list.Entries) {
    if (entry.Name.empty()) return;
    if (!entry.Used) continue;
    for (LinkIconKind kind : {LinkIconKind::kChecked, LinkIconKind::kUnchecked}) {
      const LinkIcon& icon = GetLinkIcon(kind);
      if (entry.Name == icon.ContentId) visit(icon);
    }
  }
}

MimePicturesOfChunk::MimePicturesOfChunk(NurvoRTChunk* chunk, MimePictureList* list) : chunk_(chunk) {
  if (chunk_ != nullptr && chunk_->State != nullptr) chunk_->State->MimePictures = list;
}

MimePicturesOfChunk::~MimePicturesOfChunk() {
  if (chunk_ != nullptr && chunk_->State != nullptr) chunk_->State->MimePictures = nullptr;
}

bool IsFileAttachmentHotspot(const RecordNode* node) {
  bool tooShort = false;
  return IsFileHotspot(node, &tooShort);
}

bool ReadAttachmentNames(LSXLsiSession* session, const RecordNode* node, AttachmentNames* names) {
  WORD dataLength = 0;
  ReadWord(node, kHotspotDataLength, &dataLength);
  DWORD present = node->Length > kHotspotData ? node->Length - kHotspotData : 0;
  if (dataLength > present) dataLength = static_cast<WORD>(present);
  const char* data = reinterpret_cast<const char*>(node->Data + kHotspotData);
  std::size_t storedLength = strnlen(data, dataLength);
  names->Stored.assign(data, std::min<std::size_t>(storedLength, ::kAttachmentNameMax));
  names->Display = names->Stored;
  if (storedLength + 1 < dataLength) {
    const char* rest = data + storedLength + 1;
    std::size_t restLength = strnlen(rest, dataLength - storedLength - 1);
    if (restLength > 0) names->Display.assign(rest, std::min<std::size_t>(restLength, ::kAttachmentNameMax));
  }
  if (names->Stored.empty()) return false;
  *names = NamesOfFile(session, names->Stored, names->Display);
  return true;
}

AttachmentNames NamesOfFile(LSXLsiSession* session, const std::string& stored, const std::string& display) {
  AttachmentNames names;
  names.Stored = stored;
  names.Display = display;
  names.StoredUtf8 = Utf8(session, stored);
  names.DisplayUtf8 = Utf8(session, display);
  if (names.DisplayUtf8.size() >= 5 && EndsNoCase(names.DisplayUtf8, ".txt")) {
    names.TypeLine = "Content-Type: text/plain; ";
  } else {
    names.TypeLine = std::string("Content-Type: ") + MimeTypeForFileName(names.DisplayUtf8.c_str()) + "; ";
  }
  return names;
}

bool IsInlineImageName(const std::string& displayName) { return IsImageName(displayName); }
ReuseOptions ReadReuseOptions(const std::string& options, int envelope, long partNumber) {
  ReuseOptions reuse;
  const bool applies = partNumber < 0 || envelope > 0;
  const std::string attached = OptionValue(options, "UseAttachedFile=");
  bool cached = false;
  OptionValue(options, "UseCachedFile=", &cached);
  if (applies && !attached.empty()) {
    reuse.AttachedName = attached;
    if (envelope == 2) reuse.HeaderName = OptionValue(options, "UseHeaderFile=");
  } else if (applies && cached) {
    reuse.Cached = true;
  } else if (partNumber < 0) {
    reuse.AttachedPath = OptionValue(options, "AttachedFile=");
    if (!reuse.AttachedPath.empty()) {
      std::size_t cut = reuse.AttachedPath.find_last_of("\\/");
      reuse.AttachedName = cut == std::string::npos ? reuse.AttachedPath : reuse.AttachedPath.substr(cut + 1);
    }
  }
  return reuse;
}

bool ReuseAttachmentPresent(NurvoRTItem* item, const std::string& name) {
  if (item == nullptr || item->NoteHandle == NULLHANDLE || name.empty() || name.size() > ::kAttachmentNameMax)
    return false;
  AttachmentRef ref;
  return FindNamedAttachment(item->NoteHandle, name.c_str(), static_cast<WORD>(name.size()), &ref) == NOERROR;
}
