// Readers of MIME part items: the text body, the image parts and the inline
// application parts of a field (see mime_part_readers.h for the layout).
// Also the part pieces and header readers of mime_part_view.h, which the
// message tree (mime_message_tree.cpp) reads with.
#include "item/mime_part_readers.h"

#include "item/mime_message_tree.h"
#include "item/mime_part_view.h"

#include "LSXLsiSession.h"
#include "codec/base64.h"
#include "codec/quoted_printable.h"
#include "htmlparse/entity_table.h"
#include "session/attachment_services.h"
#include "session/database_helpers.h"
#include "session/lookup_tables.h"
#include "session/messages.h"
#include "session/run_failures.h"
#include "session/sender_file_types.h"

#include "nnotes/fileobject.h"
#include "nnotes/log.h"
#include "nnotes/mime_field.h"
#include "nnotes/mime_words.h"
#include "nnotes/nls.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"
#include "nnotes/unicode_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace mimepart;

namespace {

constexpr char kSourceTag[] = "rtproc4.cpp";
// Bytes of the body read as an attachment name.
constexpr DWORD kBodyNameMax = 63;
// Character sets whose decoded text is returned as it is.
constexpr WORD kAsDecodedSets[] = {0, NLS_CS_ASCII, NLS_CS_UTF8};
// Translation pieces: 1024 characters while more than 1536 bytes remain.
constexpr DWORD kPieceChars = 1024;
constexpr DWORD kPieceThreshold = 1536;

thread_local char charsetNote[kMimeCharsetNoteSize] = "";

void SetNote(const std::string& text) { nn::CopyBounded(charsetNote, sizeof charsetNote, text); }

// Whether the last text decoded was translated into LMBCS.
bool ReaderGaveLmbcs() { return std::strncmp(charsetNote, "CharEncoding", 12) == 0; }

// A reader that ran out of memory: logged, counted for the program (its
// run must not pass for whole), and the status its caller gets.
STATUS OutOfMemoryAt(int line) {
  AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, line, kSourceTag);
  NoteAllocationFailure();
  return nnstatus::kNoMemory;
}

}  // namespace

namespace mimepart {

bool ReadPart(const BYTE* value, DWORD length, PartView* part) {
  if (value == nullptr || length < sizeof(WORD) + ODS_MIME_PART_SIZE) {
    AddInLogMessageText("MIME part item of %lu bytes is too short; skipped", nnstatus::kGeneralFailure,
                        static_cast<unsigned long>(length));
    return false;
  }
  MIME_PART header{};
  void* src = const_cast<BYTE*>(value + sizeof(WORD));
  ODSReadMemory(&src, _MIME_PART, &header, 1);
  DWORD room = length - sizeof(WORD) - ODS_MIME_PART_SIZE;
  DWORD declared = static_cast<DWORD>(header.wBoundaryLen) + header.wHeadersLen;
  if (header.cPartType < MIME_PART_PROLOG || header.cPartType > MIME_PART_EPILOG || header.wByteCount > room ||
      declared > header.wByteCount) {
    AddInLogMessageText("MIME part item with part type %u, %u bytes of %lu, boundary %u, headers %u; skipped",
                        nnstatus::kGeneralFailure, header.cPartType, header.wByteCount,
                        static_cast<unsigned long>(room), header.wBoundaryLen, header.wHeadersLen);
    return false;
  }
  const char* base = reinterpret_cast<const char*>(value) + sizeof(WORD) + ODS_MIME_PART_SIZE;
  part->Flags = header.dwFlags;
  part->Type = header.cPartType;
  part->Boundary = std::string_view(base, header.wBoundaryLen);
  part->Headers = std::string_view(base + header.wBoundaryLen, header.wHeadersLen);
  part->Body = std::string_view(base + declared, header.wByteCount - declared);
  part->BodyBound = room - declared;
  return true;
}

}  // namespace mimepart

namespace {

// Copies the values of the items called field, in order. 546 when there is
// no such item.
STATUS ItemValues(NOTEHANDLE note, const char* field, std::vector<ItemValue>* values) {
  if (field == nullptr) return nnstatus::kNotFound;
  WORD nameLength = static_cast<WORD>(std::strlen(field));
  BLOCKID item{};
  BLOCKID value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS s = NSFItemInfo(note, field, nameLength, &item, &type, &value, &length);
  if (s != NOERROR) return s;
  for (; s == NOERROR; s = NSFItemInfoNext(note, item, field, nameLength, &item, &type, &value, &length)) {
    const char* bytes = static_cast<const char*>(OSLockBlock(value));
    if (bytes != nullptr) values->push_back({type, std::string(bytes, length)});
    OSUnlockBlock(value);
  }
  return NOERROR;
}

// Visits the values of the items called field in order: visit(value,
// length, type, item) returns false to stop (item: 0-based, 0 the first). The values are copied first,
// so a visit may add or remove items of the note. 546 when there is no such
// item.
STATUS WalkItems(NOTEHANDLE note, const char* field,
                 const std::function<bool(const BYTE*, DWORD, WORD, std::size_t item)>& visit) {
  std::vector<ItemValue> values;
  STATUS s = ItemValues(note, field, &values);
  if (s != NOERROR) return s;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ItemValue& v = values[i];
    if (!visit(reinterpret_cast<const BYTE*>(v.Bytes.data()), static_cast<DWORD>(v.Bytes.size()), v.Type, i)) break;
  }
  return NOERROR;
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

namespace mimepart {

std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && Lower(text[i + k]) == Lower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace mimepart

namespace {

bool ContainsNoCase(std::string_view text, std::string_view needle) {
  return FindNoCase(text, needle) != std::string_view::npos;
}

// The value of the first header field `name` at or after offset from (a
// line start), as nn::FindMimeField finds it, up to the end of its last
// continuation line; empty when absent. *next (may be null) becomes the
// offset after that field.
std::string_view HeaderValue(std::string_view headers, std::string_view name, std::size_t from = 0,
                             std::size_t* next = nullptr) {
  nn::MimeFieldSpan field;
  if (!nn::FindMimeField(headers, name, &field, from)) {
    if (next != nullptr) *next = headers.size();
    return {};
  }
  if (next != nullptr) *next = field.End;
  return headers.substr(field.Colon + 1, field.End - field.Colon - 1);
}

bool IsTokenChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b > 0x20 && b < 0x7F && std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

// The "type/subtype" of one Content-Type value in lower case, or "" when
// the value is no media type (empty, no subtype, a blank or other
// character where a token belongs).
std::string MediaTypeOf(std::string_view value) {
  std::size_t end = value.find(';');
  std::string_view type = value.substr(0, end);
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.front())) != 0) type.remove_prefix(1);
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back())) != 0) type.remove_suffix(1);
  std::size_t slash = type.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == type.size()) return {};
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (i != slash && !IsTokenChar(type[i])) return {};
  }
  std::string out(type);
  for (char& c : out) c = Lower(c);
  return out;
}

}  // namespace

namespace mimepart {

std::string_view ContentTypeValue(std::string_view headers) {
  std::size_t from = 0;
  while (from < headers.size()) {
    std::size_t next = headers.size();
    std::string_view value = HeaderValue(headers, "Content-Type", from, &next);
    if (next >= headers.size() && value.empty()) break;
    if (!MediaTypeOf(value).empty()) return value;
    from = next;
  }
  return {};
}

std::string PartMediaType(std::string_view headers, const char* absent) {
  std::string type = MediaTypeOf(ContentTypeValue(headers));
  return type.empty() ? std::string(absent) : type;
}

Encoding TransferEncoding(std::string_view headers) {
  std::string_view value = HeaderValue(headers, "Content-Transfer-Encoding");
  std::size_t qp = FindNoCase(value, "quoted-printable");
  std::size_t b64 = FindNoCase(value, "base64");
  std::size_t bin = FindNoCase(value, "binary");
  std::size_t first = std::min({qp, b64, bin});
  if (first == std::string_view::npos) return Encoding::kPlain;
  if (first == qp) return Encoding::kQuotedPrintable;
  return first == b64 ? Encoding::kBase64 : Encoding::kBinary;
}

}  // namespace mimepart

namespace {

bool IsCharsetChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == ':' || c == '-';
}

// The charset parameter of the Content-Type field, or "" when there is
// none or it is not a plain name (logged): a "charset=" in another field
// (a message's own header lines may stand with the part's) is not the
// part's. The value ends at a quote, CR, LF, '<', '>', ';' or, unquoted, a
// blank.
std::string CharsetParameter(std::string_view fields) {
  const std::string_view headers = HeaderValue(fields, "Content-Type");
  std::size_t at = FindNoCase(headers, "charset=");
  if (at == std::string_view::npos) return {};
  std::size_t p = at + 8;
  char quote = p < headers.size() && (headers[p] == '"' || headers[p] == '\'') ? headers[p] : '\0';
  if (quote != '\0') ++p;
  std::size_t end = p;
  while (end < headers.size()) {
    char c = headers[end];
    if (c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ';') break;
    if (quote == '\0' && (c == ' ' || c == '\t')) break;
    ++end;
  }
  std::string value(headers.substr(p, end - p));
  bool plain = !value.empty() && value.size() <= kMimeCharsetMax &&
               std::all_of(value.begin(), value.end(), IsCharsetChar);
  if (!plain) {
    std::string shown = value.substr(0, 64);
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    AddInLogMessageText("MIME part charset '%s' is not a character set name; read as UTF-8",
                        nnstatus::kGeneralFailure, shown.c_str());
    return {};
  }
  return value;
}

void AppendEntity(std::string* out, BYTE byte) {
  const char* name = EntityNameForCode(byte);
  char text[16];
  if (name != nullptr) {
    std::snprintf(text, sizeof text, "&%s;", name);
  } else {
    std::snprintf(text, sizeof text, "&#%u;", static_cast<unsigned>(byte));
  }
  out->append(text);
}

// Continuation bytes a lead byte asks for; -1 for a byte that starts no
// sequence.
int Continuations(BYTE b) {
  if (b < 0x80) return 0;
  if (b >= 0xC2 && b <= 0xDF) return 1;
  if (b >= 0xE0 && b <= 0xEF) return 2;
  if (b >= 0xF0 && b <= 0xF4) return 3;
  return -1;
}

// A stray byte of a part read as plain text: its Latin-1 letter, or the
// replacement character for 0x80-0x9F, which are no letters. Entity text
// there would be read as the words "&#134;".
void AppendStrayByte(std::string* out, BYTE byte) {
  if (byte < 0xA0) {
    out->append("\xEF\xBF\xBD");
    return;
  }
  out->push_back(static_cast<char>(0xC0 | byte >> 6));
  out->push_back(static_cast<char>(0x80 | (byte & 0x3F)));
}

// Keeps whole UTF-8 sequences and plain bytes; every other byte (a lead
// byte without all its continuation bytes too) becomes its entity
// reference for HTML, else a character.
std::string ApplyByteRule(const std::string& in, bool html) {
  std::string out;
  out.reserve(in.size() + in.size() / 4);
  for (std::size_t i = 0; i < in.size();) {
    BYTE b = static_cast<BYTE>(in[i]);
    int more = Continuations(b);
    bool whole = more >= 0 && static_cast<std::size_t>(more) < in.size() - i;
    for (int k = 1; whole && k <= more; ++k) {
      BYTE c = static_cast<BYTE>(in[i + k]);
      whole = c >= 0x80 && c <= 0xBF;
    }
    if (!whole) {
      if (html) {
        AppendEntity(&out, b);
      } else {
        AppendStrayByte(&out, b);
      }
      ++i;
      continue;
    }
    out.append(in, i, more + 1);
    i += more + 1;
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Quoted-printable: soft breaks vanish, an encoded CR LF is one zero byte,
// a literal CR LF a blank and a zero byte; a leading encoded byte-order mark
// is dropped. Stray '=' are copied.
std::string DecodeQuotedPrintable(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  if (body.size() >= 9 && FindNoCase(body.substr(0, 9), "=EF=BB=BF") == 0) i = 9;
  while (i < body.size()) {
    char c = body[i];
    if (c == '=' && i + 1 < body.size() && (body[i + 1] == '\r' || body[i + 1] == '\n')) {
      i += 2;
      if (body[i - 1] == '\r' && i < body.size() && body[i] == '\n') ++i;
      continue;
    }
    if (c == '=' && i + 2 < body.size() + 0 && HexValue(body[i + 1]) >= 0 && HexValue(body[i + 2]) >= 0) {
      char byte = static_cast<char>(HexValue(body[i + 1]) * 16 + HexValue(body[i + 2]));
      i += 3;
      if (byte == '\r' && i + 2 < body.size() + 0 && body[i] == '=' && body[i + 1] == '0' &&
          (body[i + 2] == 'A' || body[i + 2] == 'a')) {
        out += '\0';
        i += 3;
        continue;
      }
      out += byte;
      continue;
    }
    if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
      out += ' ';
      out += '\0';
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// CR LF as a blank and a zero byte (binary: one zero byte).
std::string MarkLineEnds(std::string_view text, bool binary) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      if (!binary) out += ' ';
      out += '\0';
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

namespace mimepart {

std::string DecodeBase64Text(std::string_view body) {
  std::string out(body.size() * 3 / 4 + 4, '\0');
  DWORD n = Base64Decode(body.data(), reinterpret_cast<BYTE*>(out.data()), static_cast<DWORD>(body.size()),
                         static_cast<DWORD>(out.size()));
  out.resize(n);
  return out;
}

}  // namespace mimepart

namespace {

// The LMBCS form of text in the loaded set, its zero bytes removed,
// translated in pieces of 1024 characters.
std::string TranslateToLmbcs(std::string text, NLS_PINFO set) {
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  std::string out;
  out.reserve(text.size() * 3);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t left = text.size() - at;
    std::size_t piece = left;
    if (left > kPieceThreshold) {
      WORD bytes = 0;
      piece = NLS_string_bytes(reinterpret_cast<const BYTE*>(text.data() + at), kPieceChars, &bytes, set) ==
                          NOERROR &&
                      bytes > 0
                  ? bytes
                  : kPieceChars;
      piece = std::min(piece, left);
    }
    std::string chunk(piece * 3 + 4, '\0');
    WORD size = static_cast<WORD>(chunk.size());
    NLS_translate(reinterpret_cast<const BYTE*>(text.data() + at), static_cast<WORD>(piece),
                  reinterpret_cast<BYTE*>(chunk.data()), &size, NLS_TARGETISLMBCS, set);
    out.append(chunk.data(), size);
    at += piece;
  }
  return out;
}

// A terminated copy of text from the general allocator.
STATUS HandOut(const std::string& text, char** out, DWORD* length) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) {
    return OutOfMemoryAt(__LINE__);
  }
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  *out = copy;
  if (length != nullptr) *length = static_cast<DWORD>(text.size());
  return NOERROR;
}

}  // namespace

namespace mimepart {

std::string BodyAttachmentName(const PartView& part) {
  std::string name(part.Body.substr(0, kBodyNameMax));
  std::size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  while (!name.empty() && (name.back() == '\r' || name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return name.find('<') == std::string::npos ? name : std::string();
}

}  // namespace mimepart

namespace {

// A file name from outside mail as an attachment may take it: translated
// into LMBCS (unless it already is), at most 131 bytes, its last path
// component without CR, LF or NUL.
std::string CleanFileName(const std::string& utf8) {
  std::string name = Utf8NameToLmbcs(utf8.substr(0, 4 * kMimeFileNameMax), kMimeFileNameMax);
  if (name.size() > static_cast<std::size_t>(kMimeFileNameMax)) name.resize(kMimeFileNameMax);
  return AttachmentStoredName(name.c_str());
}

}  // namespace

namespace {

// The filename parameter of the Content-Disposition, undecoded; read from
// the field on, so that a quoted name a sender broke over a line still
// ends at its closing quote.
std::string DispositionFileName(std::string_view headers) {
  nn::MimeFieldSpan disposition;
  if (!nn::FindMimeField(headers, "Content-Disposition", &disposition)) return {};
  return nn::MimeParameter(headers.substr(disposition.Colon + 1), "filename");
}

}  // namespace

std::string MimePartFileName(std::string_view headers) {
  std::string name = DispositionFileName(headers);
  if (name.empty()) name = nn::MimeParameter(ContentTypeValue(headers), "name");
  return nn::DecodeMimeWords(name);
}

std::string MimeDispositionFileName(std::string_view headers) {
  return nn::DecodeMimeWords(DispositionFileName(headers));
}

namespace {

DBHANDLE NoteDatabase(NOTEHANDLE note) {
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(note, _NOTE_DB, &db);
  return db;
}

char* Duplicate(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) {
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
  }
  return copy;
}

const char* Label(LSXLsiSession* session) { return session != nullptr ? session->ProductLabel : "Larim"; }

// Unknown charset names a process remembers having logged.
constexpr std::size_t kMaxLoggedCharsets = 256;

// True the first time the process meets an unknown charset name (any case)
// in a document (its UNID before the name), so that a message of many parts in one such set
// gives one log line, and each message in it a line that names it.
bool FirstTimeUnknown(const std::string& name) {
  static std::mutex* lock = new std::mutex;
  static std::set<std::string>* logged = new std::set<std::string>;
  std::string key = name;
  for (char& c : key) c = Lower(c);
  std::lock_guard<std::mutex> guard(*lock);
  if (logged->count(key) != 0) return false;
  if (logged->size() < kMaxLoggedCharsets) logged->insert(key);
  return true;
}

// The set of a part's charset parameter (UTF-8 without one). A name no set
// has is logged once a document and read as a part without one is: charset
// becomes "".
WORD KnownCharset(NOTEHANDLE note, std::string* charset) {
  if (charset->empty()) return NLS_CS_UTF8;
  const WORD id = CharsetNameToId(charset->c_str(), 0);
  if (id != 0) return id;
  const std::string document = NoteUnidText(note);
  if (FirstTimeUnknown(document + " " + *charset)) {
    AddInLogMessageText("Document %s: MIME part charset '%s' is no character set known here; read as UTF-8", NOERROR,
                        document.c_str(), charset->c_str());
  }
  charset->clear();
  return NLS_CS_UTF8;
}

// The converter name of a UTF-16 or UTF-32 set, null for any other set.
const char* WideEncoding(WORD id) {
  const char* name = nn::CharsetConverterName(id);
  if (name == nullptr || !nn::IsUnicodeEncodingName(name)) return nullptr;
  return std::strstr(name, "16") != nullptr || std::strstr(name, "32") != nullptr ? name : nullptr;
}

// A body in UTF-16 or UTF-32 (encoding the converter name of its set): its
// bytes, transfer-decoded, are text only in that encoding, so they become
// UTF-8 before the line ends are marked. A byte-order mark of the same width
// says the order, whatever the label ("unicode" mail comes in either).
// Bytes not valid in it fail the part (logged).
STATUS DecodeWideText(const std::string& charset, const char* wide, Encoding encoding, std::string_view body,
                      std::string* out) {
  std::string bytes;
  switch (encoding) {
    // Its line-end marks never fire here: an encoder escapes every CR and
    // LF byte of wide text, and those bytes never pair as "=0D=0A".
    case Encoding::kQuotedPrintable: bytes = DecodeQuotedPrintable(body); break;
    case Encoding::kBase64: bytes = DecodeBase64Text(body); break;
    case Encoding::kBinary:
    case Encoding::kPlain: bytes.assign(body); break;
  }
  std::size_t mark = 0;
  const char* marked = nn::UnicodeMarkEncoding(bytes, &mark);
  if (marked != nullptr && std::strncmp(marked, wide, 6) == 0) {
    wide = marked;
  } else {
    mark = 0;
  }
  std::string text;
  std::size_t bad = 0;
  if (!nn::UnicodeToUtf8(std::string_view(bytes).substr(mark), wide, &text, &bad)) {
    AddInLogMessageText("MIME part charset %s: the text is not valid %s (byte %lu); the part is not read",
                        nnstatus::kGeneralFailure, charset.c_str(), charset.c_str(),
                        static_cast<unsigned long>(bad + mark));
    return nnstatus::kGeneralFailure;
  }
  SetNote("Charset='UTF-8' ");
  *out = MarkLineEnds(text, encoding == Encoding::kBinary);
  return NOERROR;
}

// Decodes the part's body into out; asText for a part its reader takes as
// plain text (its stray bytes become characters, not entity references).
// A body kept in an attachment names it in usedAttachment; the caller
// removes the attachment once the text is handed out, so a failure never
// loses it.
STATUS DecodePart(NOTEHANDLE note, const PartView& part, std::string* out,
                  std::string* usedAttachment, bool asText = false) {
  Encoding encoding = part.HasHeaders() ? TransferEncoding(part.Headers) : Encoding::kPlain;
  std::string charset = part.HasHeaders() ? CharsetParameter(part.Headers) : std::string();
  const WORD id = KnownCharset(note, &charset);
  bool byteRule = charset.empty() || ContainsNoCase(charset, "ascii") ||
                  (ContainsNoCase(charset, "utf") && !ContainsNoCase(charset, "16"));
  std::string attachmentBody;
  std::string_view body = part.Body;
  if (part.InAttachment()) {
    std::string name = BodyAttachmentName(part);
    if (!name.empty()) {
      BYTE* bytes = nullptr;
      DWORD size = 0;
      // A body that memory ran short for reads as none: the run is told.
      if (CountNoMemory(ReadAttachment(note, name.c_str(), &bytes, &size, 0)) == NOERROR && bytes != nullptr) {
        attachmentBody.assign(reinterpret_cast<const char*>(bytes), size);
        *usedAttachment = name;
      }
      std::free(bytes);
      body = attachmentBody;
      // An attachment keeps a body decoded: its label says how it travels.
      if (encoding == Encoding::kBase64 || encoding == Encoding::kQuotedPrintable) encoding = Encoding::kPlain;
    }
  }
  if (const char* wide = WideEncoding(id)) return DecodeWideText(charset, wide, encoding, body, out);
  std::string decoded;
  switch (encoding) {
    case Encoding::kQuotedPrintable: decoded = DecodeQuotedPrintable(body); break;
    case Encoding::kBase64: decoded = MarkLineEnds(DecodeBase64Text(body), false); break;
    case Encoding::kBinary: decoded = MarkLineEnds(body, true); break;
    case Encoding::kPlain: decoded = MarkLineEnds(body, false); break;
  }
  if (byteRule && encoding != Encoding::kBinary) decoded = ApplyByteRule(decoded, !asText);
  if (charset.empty()) {
    SetNote("Charset='UTF-8' ");
    *out = std::move(decoded);
    return NOERROR;
  }
  SetNote("Charset='" + charset + "'");
  if (encoding == Encoding::kBinary || std::find(std::begin(kAsDecodedSets), std::end(kAsDecodedSets), id) !=
                                           std::end(kAsDecodedSets)) {
    *out = std::move(decoded);
    return NOERROR;
  }
  NLS_PINFO set = nullptr;
  if (NLS_load_charset(id, &set) != NOERROR || set == nullptr) {
    AddInLogMessageText("MIME part charset %s (%u) cannot be loaded", nnstatus::kGeneralFailure, charset.c_str(),
                        id);
    return nnstatus::kGeneralFailure;
  }
  *out = TranslateToLmbcs(std::move(decoded), set);
  NLS_unload_charset(set);
  SetNote("CharEncoding='raw' ");
  return NOERROR;
}

// A body part of the wanted media type (any, when none is wanted). Its
// type comes from its Content-Type field alone, so that a type named in
// another header or a parameter is not taken for it.
bool IsMatchingBody(const PartView& part, const char* contentType) {
  if (part.Type != MIME_PART_BODY) return false;
  if (contentType == nullptr || contentType[0] == '\0') return true;
  const std::string type = part.HasHeaders() ? PartMediaType(part.Headers) : std::string("text/plain");
  return nn::EqualsNoCase(contentType, type.c_str());
}

// -- the message as a mail reader shows it -----------------------------------------

// One kind of part a text request takes, in order of preference; an empty
// type takes any body part.
struct WantedText {
  const char* Type;
  int Plain;  // 1: the part is read as text/plain
};

// What a request for "text/html" takes, as a mail reader shows a message:
// its HTML, else its plain text, else a delivery report's status part,
// which is text (RFC 3464).
constexpr WantedText kShownText[] = {{"text/html", 0}, {"text/plain", 1}, {"message/delivery-status", 1}};

struct ChosenText {
  std::string Text;
  int Plain = 0;
  int Enclosed = 0;  // 1: the text is an enclosed message's
  std::size_t Index = std::string::npos;  // the part among the message's own, when it is one of them
};

// Decodes the first part of the tree of the first wanted kind that
// decodes; a body kept in an attachment gives up the attachment. The
// enclosed messages are read in order, with the same preference, only when
// the message has no part of a wanted kind of its own (and enclosed is
// set). 0 with the text; 546 when every wanted part failed to decode; 1028
// when there is none.
STATUS ChooseText(NOTEHANDLE note, const MessageTree& tree, const std::vector<WantedText>& wanted, bool enclosed,
                  ChosenText* chosen) {
  bool failed = false;
  for (const WantedText& w : wanted) {
    for (const TypedPart& p : tree.Parts) {
      if (w.Type[0] != '\0' && !nn::EqualsNoCase(w.Type, p.Type.c_str())) continue;
      chosen->Index = static_cast<std::size_t>(&p - tree.Parts.data());
      SetNote("");
      std::string attachment;
      if (DecodePart(note, p.Part, &chosen->Text, &attachment, w.Plain != 0) != NOERROR) {
        chosen->Index = std::string::npos;
        failed = true;
        continue;
      }
      if (!attachment.empty()) {
        std::vector<char> name(attachment.begin(), attachment.end());
        name.push_back('\0');
        DetachAttachment(note, name.data(), static_cast<WORD>(name.size()), 0);
      }
      chosen->Plain = w.Plain;
      return NOERROR;
    }
  }
  if (failed) return nnstatus::kNotFound;
  if (!enclosed) return nnstatus::kMissingArgument;
  for (const MessageTree& inner : tree.Enclosed) {
    if (ChooseText(note, inner, wanted, true, chosen) == NOERROR) {
      chosen->Enclosed = 1;
      chosen->Index = std::string::npos;
      return NOERROR;
    }
  }
  chosen->Index = std::string::npos;
  return nnstatus::kMissingArgument;
}
}  // namespace

bool DelimiterTakesLineEnd(std::string_view nextBoundary) {
  return !nextBoundary.empty() && nextBoundary[0] != '\r' && nextBoundary[0] != '\n';
}

std::string_view WithoutLastLineEnd(std::string_view text) {
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") return text.substr(0, text.size() - 2);
  if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
  return text;
}

const char* MimeCharsetNote() { return charsetNote; }

STATUS DecodeMimeTextPart(NOTEHANDLE note, const BYTE* value, DWORD valueLength, const char* contentType,
                          char** text, DWORD* length) {
  PartView part;
  if (text == nullptr || !ReadPart(value, valueLength, &part) || !IsMatchingBody(part, contentType)) {
    return nnstatus::kMissingArgument;
  }
  SetNote("");
  try {
    std::string decoded;
    std::string attachment;
    STATUS s = DecodePart(note, part, &decoded, &attachment);
    if (s == NOERROR) s = HandOut(decoded, text, length);
    if (s == NOERROR && !attachment.empty()) {
      std::vector<char> name(attachment.begin(), attachment.end());
      name.push_back('\0');
      DetachAttachment(note, name.data(), static_cast<WORD>(name.size()), 0);
    }
    return s;
  } catch (const std::bad_alloc&) {
    return OutOfMemoryAt(__LINE__);
  }
}

STATUS ReadMimeTextBody(NOTEHANDLE note, const char* field, const char* contentType, char** text,
                        DWORD* length, int* plainText, int* enclosed) {
  if (text == nullptr) return nnstatus::kMissingArgument;
  try {
    std::vector<ItemValue> values;
    const STATUS listed = ItemValues(note, field, &values);
    if (ERR(listed) == nnstatus::kNotFound || (listed == NOERROR && values.empty())) return NOERROR;  // no such field
    if (listed != NOERROR) return listed;
    if (values[0].Type != TYPE_MIME_PART) return nnstatus::kMissingArgument;
    TreeBytes held;
    MessageTree tree;
    ReadStoredTree(note, values, &held, &tree);
    const bool shown = contentType != nullptr && nn::EqualsNoCase(contentType, "text/html");
    const std::vector<WantedText> wanted =
        shown ? std::vector<WantedText>(std::begin(kShownText), std::end(kShownText))
              : std::vector<WantedText>{{contentType != nullptr ? contentType : "", 0}};
    ChosenText chosen;
    const STATUS s = ChooseText(note, tree, wanted, shown, &chosen);
    if (s != NOERROR) return s;
    if (plainText != nullptr) *plainText = chosen.Plain;
    if (enclosed != nullptr) *enclosed = chosen.Enclosed;
    return HandOut(chosen.Text, text, length);
  } catch (const std::bad_alloc&) {
    return OutOfMemoryAt(__LINE__);
  }
}

void FreeMimeImageEntries(MimeImageEntry* list) {
  while (list != nullptr) {
    MimeImageEntry* next = list->Next;
    std::free(list->Bytes);
    std::free(list->ContentId);
    std::free(list->AttachmentName);
    std::free(list->AlternateName);
    std::free(list);
    list = next;
  }
}

namespace {

// Reports an image part the engine does not render and gives 14409.
STATUS SkipRendering(LSXLsiSession* session, std::string_view headers, std::size_t typeAt) {
  char text[LSXLsiSession::kMessageBufferSize];
  if (ContainsNoCase(headers, "image/svg")) {
    std::snprintf(text, sizeof text, "%s: Rendering skipped due to SVG images", Label(session));
  } else {
    std::string_view type = headers.substr(typeAt);
    type = type.substr(0, std::min(type.find_first_of("\r\n;"), static_cast<std::size_t>(64)));
    std::string shown(type);
    std::snprintf(text, sizeof text, "%s: Rendering skipped due to unsupported image type '%*s'", Label(session),
                  12, shown.c_str());
  }
  if (session != nullptr) nn::CopyBounded(session->MessageBuffer, sizeof session->MessageBuffer, text);
  AddInLogMessageText("%s", nnstatus::kRenderingSkipped, text);
  ReportMessage(text);
  return nnstatus::kRenderingSkipped;
}

// The image type of the Content-Type field (1 GIF, 2 JPEG, 3 PNG), 0 when it
// names no image, -1 for another image type (typeAt: where it starts).
int ImageTypeOf(std::string_view headers, std::size_t* typeAt) {
  for (std::size_t at = FindNoCase(headers, "Content-type"); at != std::string_view::npos;
       at = FindNoCase(headers, "Content-type", at + 1)) {
    if (at + 12 < headers.size() && headers[at + 12] == '-') continue;
    std::string_view rest = headers.substr(at + 12);
    rest = rest.substr(0, rest.find(';'));
    std::size_t image = FindNoCase(rest, "image/");
    if (image == std::string_view::npos) return 0;
    *typeAt = at + 12 + image;
    std::string_view type = rest.substr(image);
    struct Row {
      const char* name;
      int type;
    } rows[] = {{"image/gif", 1}, {"image/jpeg", 2}, {"image/pjpeg", 2}, {"image/png", 3}, {"image/x-png", 3}};
    for (const Row& r : rows) {
      std::size_t n = std::strlen(r.name);
      bool ends = type.size() == n || !(std::isalnum(static_cast<unsigned char>(type[n])) || type[n] == '-' ||
                                        type[n] == '+' || type[n] == '.');
      if (type.size() >= n && FindNoCase(type.substr(0, n), r.name) == 0 && ends) return r.type;
    }
    return -1;
  }
  return 0;
}

std::string Between(std::string_view text, char open, char close) {
  std::size_t a = text.find(open);
  if (a == std::string_view::npos) return {};
  std::size_t b = text.find(close, a + 1);
  if (b == std::string_view::npos) return {};
  return std::string(text.substr(a + 1, b - a - 1));
}

std::string Trim(std::string_view text) {
  std::size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  std::size_t e = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(b, e - b + 1));
}

}  // namespace

STATUS ReadMimeImagePart(NOTEHANDLE note, const BYTE* value, DWORD valueLength, MimeImageList* list) {
  PartView part;
  if (list == nullptr || !ReadPart(value, valueLength, &part)) return nnstatus::kNotFound;
  if (part.Type != MIME_PART_BODY || !part.HasHeaders() || !ContainsNoCase(part.Headers, "image/") ||
      part.BodyBound >= kMimePartBodyBound) {
    return nnstatus::kNotFound;
  }
  std::size_t typeAt = 0;
  int type = ImageTypeOf(part.Headers, &typeAt);
  if (type < 0) return SkipRendering(list->Session, part.Headers, typeAt);
  if (type == 0) return NOERROR;
  bool base64 = ContainsNoCase(HeaderValue(part.Headers, "Content-Transfer-Encoding"), "base64");
  std::string contentId = Between(HeaderValue(part.Headers, "Content-ID"), '<', '>');
  std::string bytes;
  std::string attachmentName;
  std::string alternate;
  int fromAttachment = 0;
  std::string bodyName = part.InAttachment() ? BodyAttachmentName(part) : std::string();
  if (!bodyName.empty()) {
    attachmentName = Utf8NameToLmbcs(bodyName, kMimeFileNameMax);
    if (attachmentName != bodyName) alternate = bodyName;
    BYTE* read = nullptr;
    DWORD size = 0;
    STATUS s = ReadAttachment(note, attachmentName.c_str(), &read, &size, 0);
    if (s != NOERROR) return s;
    bytes.assign(reinterpret_cast<const char*>(read), size);
    std::free(read);
    fromAttachment = 1;
    // An attachment keeps a body decoded.
    base64 = false;
  } else {
    bytes = std::string(part.Body);
    std::string_view id = HeaderValue(part.Headers, "Content-ID");
    if (!id.empty()) {
      std::string inner = Between(id, '<', '>');
      alternate = inner.empty() ? Trim(id) : inner;
    }
    std::string_view disposition = HeaderValue(part.Headers, "Content-Disposition");
    if (list->Files != nullptr || ContainsNoCase(disposition, "attachment") || ContainsNoCase(disposition, "inline")) {
      // The file made of this very part, when known (every picture is made
      // one, named or not): another part may have given the same name.
      std::string fileName = CleanFileName(MimePartFileName(part.Headers));
      if (list->Files != nullptr) {
        const auto made = std::find_if(list->Files->begin(), list->Files->end(),
                                       [&](const MimePartFile& f) { return f.Item == list->Item; });
        fileName = made != list->Files->end() ? made->Name : std::string();
      }
      BYTE* read = nullptr;
      DWORD size = 0;
      // The part names an attachment of the note: its bytes are the image.
      // Without one the part's own bytes stay.
      if (!fileName.empty() && ReadAttachment(note, fileName.c_str(), &read, &size, 0) == NOERROR) {
        bytes.assign(reinterpret_cast<const char*>(read), size);
        attachmentName = fileName;
        fromAttachment = 1;
        base64 = false;
      }
      std::free(read);
    }
  }
  if (base64) bytes = DecodeBase64Text(bytes);
  auto* entry = static_cast<MimeImageEntry*>(std::calloc(1, sizeof(MimeImageEntry)));
  if (entry == nullptr) {
    return OutOfMemoryAt(__LINE__);
  }
  entry->ImageType = type;
  entry->FromAttachment = fromAttachment;
  entry->Length = static_cast<DWORD>(bytes.size());
  bool ok = true;
  if (!bytes.empty()) {
    entry->Bytes = static_cast<BYTE*>(std::malloc(bytes.size()));
    ok = entry->Bytes != nullptr;
    if (ok) std::memcpy(entry->Bytes, bytes.data(), bytes.size());
  }
  if (!contentId.empty()) ok = ok && (entry->ContentId = Duplicate(contentId)) != nullptr;
  if (!attachmentName.empty()) ok = ok && (entry->AttachmentName = Duplicate(attachmentName)) != nullptr;
  if (!alternate.empty()) ok = ok && (entry->AlternateName = Duplicate(alternate)) != nullptr;
  if (!ok) {
    FreeMimeImageEntries(entry);
    return OutOfMemoryAt(__LINE__);
  }
  MimeImageEntry** tail = &list->Head;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = entry;
  // An attachment named by the disposition now lives in the entry.
  if (fromAttachment != 0 && bodyName.empty()) {
    std::vector<char> name(attachmentName.begin(), attachmentName.end());
    name.push_back('\0');
    DetachAttachment(note, name.data(), static_cast<WORD>(name.size()), 0);
  }
  return NOERROR;
}

MimeImageEntry* CollectMimeImageParts(NOTEHANDLE note, const char* field, STATUS* status,
                                      LSXLsiSession* session, const std::vector<MimePartFile>* files) {
  MimeImageList list{session, nullptr, files, 0};
  STATUS result = NOERROR;
  WalkItems(note, field, [&](const BYTE* value, DWORD length, WORD type, std::size_t item) {
    const bool first = item == 0;
    if (type != TYPE_MIME_PART) return !first;
    list.Item = item;
    STATUS s = ReadMimeImagePart(note, value, length, &list);
    if (s == nnstatus::kRenderingSkipped) {
      result = s;
      return false;
    }
    if (first && s != nnstatus::kNotFound && s != NOERROR) {
      result = s;
      return false;
    }
    return true;
  });
  if (status != nullptr) *status = result;
  return list.Head;
}

namespace {

// An inline application part: Content-Disposition inline and
// "application/" or "name=" in the headers.
bool IsInlineApplicationPart(const PartView& part) {
  if (!ContainsNoCase(part.Headers, "application/") && !ContainsNoCase(part.Headers, "name=")) return false;
  std::size_t disposition = FindNoCase(part.Headers, "Content-Disposition");
  return disposition != std::string_view::npos &&
         FindNoCase(part.Headers, "inline", disposition) != std::string_view::npos;
}

// A body part whose body is in the part (and not too long to read).
bool ReadBodyPart(const BYTE* value, DWORD valueLength, PartView* part) {
  return ReadPart(value, valueLength, part) && part->Type == MIME_PART_BODY && part->HasHeaders() &&
         !part->InAttachment() && part->BodyBound < kMimePartBodyBound;
}

// Whether a file name from a part (LMBCS) can name a file of the note:
// something other than dots and blanks, and no control character. Read as
// UTF-8: LMBCS spells many letters with bytes below 0x20.
bool IsUsableFileName(const std::string& lmbcs) {
  const std::string name = nn::LmbcsToUtf8(lmbcs);
  if (name.find_first_not_of(". ") == std::string::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

// The names of a note's attachments while parts become files of it, taken
// once (NoteCopyNames): a name per part, not a walk of the note per name
// tried. Type names (NameFromType) go on from the last number given for
// their extension.
struct PartFileNames {
  explicit PartFileNames(NOTEHANDLE note) : Names(NoteCopyNames(note)) {}
  CopyNameSet Names;
  std::unordered_map<std::string, int> NextTypeNumber;  // extension -> 1 .. 999
};

// A name for a file whose part gives none it can use: the first of
// file001, file002 ... file999 the note does not hold, with the extension
// of the part's type ("file001.pdf"); file999 when every one is taken (its
// copy names go on).
// *next: the number to try first, left at the one given.
std::string NameFromType(const CopyNameSet& taken, const std::string& extension, int* next) {
  const auto numbered = [&](int n) {
    char base[16];
    std::snprintf(base, sizeof base, "%s%03d", "file", n);
    return std::string(base) + (extension.empty() ? "" : ".") + extension;
  };
  while (*next < 999 && taken.Taken(numbered(*next))) ++*next;
  return numbered(*next);
}

std::string NameFromType(PartFileNames* names, const std::string& type) {
  const std::string extension = FileExtensionForMimeType(type.c_str());
  return NameFromType(names->Names, extension, &names->NextTypeNumber.try_emplace(extension, 1).first->second);
}

// What a part's headers give after "filename=" (else from "filename*" on),
// to the end of its line, control characters shown as '?' and at most 64
// bytes: for a log line.
std::string GivenFileName(std::string_view headers) {
  std::size_t at = FindNoCase(headers, "filename=");
  std::size_t from = at + 9;
  if (at == std::string_view::npos) from = at = FindNoCase(headers, "filename*");
  if (at == std::string_view::npos) return {};
  std::string_view rest = headers.substr(from);
  std::string shown(rest.substr(0, std::min<std::size_t>(rest.find_first_of("\r\n"), 64)));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return shown;
}

// Whether base64 text ends inside a group of four (a body cut short): its
// alphabet characters before any pad do not fill whole groups.
bool EndsInsideGroup(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if (c == '=') return false;
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/') ++count;
  }
  return count % 4 != 0;
}

// Whether the part's headers give a file name (filename=, filename*=,
// filename*0= ...), usable or not.
bool MentionsFileName(std::string_view headers) { return FindNoCase(headers, "filename") != std::string_view::npos; }

// The part's decoded body (without the line end of a delimiter after it)
// attached to the note under its file name, or, when the note holds a file
// of that name (another part gave the same name), under the first free
// copy name (names: the note's, taken once for all the parts); a part
// without a usable name gets one made from its type (NameFromType), with a
// log line when it gave one. A base64 body cut short is kept as far as it
// decodes, with a log line. 0 for an empty body (nothing attached); *made
// (may be null) names the attachment.
STATUS AttachPartBody(NOTEHANDLE note, const PartView& part, const std::string& type, const char* what,
                      LSXLsiSession* session, std::vector<MimePartFile>* made, PartFileNames* names) {
  std::string bytes(part.EndsAtDelimiter ? WithoutLastLineEnd(part.Body) : part.Body);
  std::string_view encoding = HeaderValue(part.Headers, "Content-Transfer-Encoding");
  const bool base64 = ContainsNoCase(encoding, "base64");
  if (base64) {
    bytes = DecodeBase64Text(bytes);
  } else if (ContainsNoCase(encoding, "quoted-printable")) {
    bytes = QuotedPrintableDecode(bytes);
  }
  if (bytes.empty()) return NOERROR;
  std::string name = CleanFileName(MimePartFileName(part.Headers));
  if (!IsUsableFileName(name)) {
    name = NameFromType(names, type);
    const std::string given = GivenFileName(part.Headers);
    if (MentionsFileName(part.Headers)) {
      AddInLogMessageText("%s: %s MIME part file name '%s' cannot be used; the file is called %s", NOERROR,
                          Label(session), what, given.c_str(), name.c_str());
    }
  }
  if (base64 && EndsInsideGroup(part.Body)) {
    AddInLogMessageText("%s: %s MIME part %s: its base64 body is cut short; the %lu bytes it decodes to are kept",
                        NOERROR, Label(session), what, name.c_str(), static_cast<unsigned long>(bytes.size()));
  }
  const std::string freeName = names->Names.Claim(name);
  if (freeName.empty()) {
    AddInLogMessageText("%s: %s MIME part %s not attached: the note holds every copy name of it", nnstatus::kFileExists,
                        Label(session), what, name.c_str());
    return nnstatus::kFileExists;
  }
  STATUS s = AttachBuffer(NoteDatabase(note), note, freeName.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()));
  if (s != NOERROR) {
    names->Names.Release(freeName);
    AddInLogMessageText("%s: %s MIME part %s not attached", s, Label(session), what, freeName.c_str());
    return s;
  }
  NoteSenderFileType(note, AttachmentStoredName(freeName.c_str()), type);
  if (made != nullptr) made->push_back({part.Item, freeName});
  return s;
}

// Whether the part's Content-Disposition is of the type (its first token).
bool DispositionIs(std::string_view headers, std::string_view type) {
  std::string_view value = HeaderValue(headers, "Content-Disposition");
  value = value.substr(0, value.find(';'));
  const std::size_t start = value.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  value = value.substr(start);
  value = value.substr(0, value.find_first_of(" \t\r\n"));
  return value.size() == type.size() && FindNoCase(value, type) == 0;
}

// The role of each part of the message's own (tree.Parts), body the one
// chosen as its text (npos: none of its own).
std::vector<MimePartRole> LeafRoles(const MessageTree& tree, std::size_t body) {
  std::vector<MimeLeafFacts> leaves;
  leaves.reserve(tree.Parts.size());
  for (const TypedPart& p : tree.Parts) {
    MimeLeafFacts facts;
    facts.Type = p.Type;
    if (p.Part.HasHeaders()) {
      facts.Attachment = DispositionIs(p.Part.Headers, "attachment");
      facts.NamesFile = MentionsFileName(p.Part.Headers) || !MimePartFileName(p.Part.Headers).empty();
    }
    facts.Path = p.Path;
    leaves.push_back(std::move(facts));
  }
  return MimePartRoles(leaves, body);
}

// The part a mail reader shows as the message's text, by type alone (the
// first HTML, else plain text, else delivery status); npos when none.
std::size_t ShownTextPart(const MessageTree& tree) {
  for (const WantedText& w : kShownText) {
    for (std::size_t i = 0; i < tree.Parts.size(); ++i) {
      if (tree.Parts[i].Type == w.Type) return i;
    }
  }
  return std::string::npos;
}

// One inline application part made a file (DetachInlineMimePart), named
// among names.
STATUS DetachInlinePart(NOTEHANDLE note, const BYTE* value, DWORD valueLength, LSXLsiSession* session,
                        std::size_t item, std::vector<MimePartFile>* files, PartFileNames* names) {
  PartView part;
  if (!ReadBodyPart(value, valueLength, &part) || !IsInlineApplicationPart(part)) return nnstatus::kNotFound;
  part.Item = item;
  return AttachPartBody(note, part, PartMediaType(part.Headers), "Inline", session, files, names);
}

}  // namespace

STATUS DetachInlineMimePart(NOTEHANDLE note, const BYTE* value, DWORD valueLength, LSXLsiSession* session,
                            std::size_t item, std::vector<MimePartFile>* files) {
  PartFileNames names(note);
  return DetachInlinePart(note, value, valueLength, session, item, files, &names);
}

STATUS DetachMimeFileParts(NOTEHANDLE note, const char* field, int inlineDetached, LSXLsiSession* session,
                           std::vector<MimePartFile>* files, const std::vector<MimePartRole>* roles,
                           std::vector<std::string>* leftOut) {
  STATUS result = NOERROR;
  try {
    std::vector<ItemValue> values;
    if (ItemValues(note, field, &values) != NOERROR) return NOERROR;
    TreeBytes held;
    MessageTree tree;
    ReadStoredTree(note, values, &held, &tree);
    PartFileNames names(note);
    const std::vector<MimePartRole> own = roles != nullptr ? std::vector<MimePartRole>()
                                                            : LeafRoles(tree, ShownTextPart(tree));
    const std::vector<MimePartRole>& role = roles != nullptr ? *roles : own;
    for (std::size_t i = 0; i < tree.Parts.size() && i < role.size(); ++i) {
      const PartView& part = tree.Parts[i].Part;
      const std::string& type = tree.Parts[i].Type;
      // A body the router kept in an attachment is that file already.
      if (part.InAttachment() && part.HasHeaders()) NoteSenderFileType(note, BodyAttachmentName(part), type);
      if (role[i] == MimePartRole::kLeftOut && part.InAttachment() && leftOut != nullptr) {
        leftOut->push_back(BodyAttachmentName(part));
      }
      if (role[i] != MimePartRole::kFile && role[i] != MimePartRole::kPicture) continue;
      const bool enclosed = type == "message/rfc822";
      const bool inlineFile = part.HasHeaders() && IsInlineApplicationPart(part);
      if (inlineFile && inlineDetached != 0 && !part.InAttachment()) continue;
      if (part.InAttachment()) {
        // The router keeps the file in an attachment already.
        const std::string stored = BodyAttachmentName(part);
        if (files != nullptr && !stored.empty()) files->push_back({part.Item, stored});
        continue;
      }
      const STATUS s = AttachPartBody(note, part, type, enclosed ? "Enclosed message" : "File", session, files, &names);
      if (result == NOERROR) result = s;
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemoryAt(__LINE__);
  }
  return result;
}

STATUS DetachInlineMimeParts(NOTEHANDLE note, const char* field, LSXLsiSession* session,
                             std::vector<MimePartFile>* files) {
  STATUS result = NOERROR;
  PartFileNames names(note);
  WalkItems(note, field, [&](const BYTE* value, DWORD length, WORD type, std::size_t item) {
    const bool first = item == 0;
    if (type != TYPE_MIME_PART) return !first;
    STATUS s = DetachInlinePart(note, value, length, session, item, files, &names);
    if (first && s != nnstatus::kNotFound) {
      result = s;
      return false;
    }
    return true;
  });
  return result;
}

std::string MimeTypeFileName(const CopyNameSet& taken, const std::string& type) {
  int first = 1;
  return NameFromType(taken, FileExtensionForMimeType(type.c_str()), &first);
}

std::vector<MimeAttachmentName> MimeBodyAttachmentNames(NOTEHANDLE note, const char* field, bool unnamed) {
  std::vector<MimeAttachmentName> names;
  WalkItems(note, field, [&](const BYTE* value, DWORD length, WORD type, std::size_t item) {
    if (type != TYPE_MIME_PART) return item != 0;
    PartView part;
    if (!ReadPart(value, length, &part) || part.Type != MIME_PART_BODY || !part.HasHeaders() ||
        !part.InAttachment()) {
      return true;
    }
    std::string stored = BodyAttachmentName(part);
    std::string given = CleanFileName(MimePartFileName(part.Headers));
    const bool usable = IsUsableFileName(given);
    if (!stored.empty() && (usable || unnamed) && !nn::EqualsNoCase(stored.c_str(), given.c_str())) {
      names.push_back({std::move(stored), usable ? std::move(given) : std::string(), PartMediaType(part.Headers)});
    }
    return true;
  });
  return names;
}

STATUS ReadMimeMessageText(NOTEHANDLE note, const char* field, MimeMessageText* out) {
  if (out == nullptr) return nnstatus::kMissingArgument;
  try {
    std::vector<ItemValue> values;
    const STATUS listed = ItemValues(note, field, &values);
    if (ERR(listed) == nnstatus::kNotFound || (listed == NOERROR && values.empty())) return nnstatus::kMissingArgument;
    if (listed != NOERROR) return listed;
    if (values[0].Type != TYPE_MIME_PART) return nnstatus::kMissingArgument;
    TreeBytes held;
    MessageTree tree;
    ReadStoredTree(note, values, &held, &tree);
    ChosenText chosen;
    const std::vector<WantedText> wanted(std::begin(kShownText), std::end(kShownText));
    const STATUS s = ChooseText(note, tree, wanted, true, &chosen);
    out->Roles = LeafRoles(tree, s == NOERROR ? chosen.Index : std::string::npos);
    if (s != NOERROR) return s;
    out->Body.Text = std::move(chosen.Text);
    out->Body.Plain = chosen.Plain;
    out->Body.Lmbcs = ReaderGaveLmbcs() ? 1 : 0;
    out->Body.Part = chosen.Index;
    out->Enclosed = chosen.Enclosed;
    // The further texts, in the sender's order; one that cannot be read is
    // kept as the file it came as.
    for (std::size_t i = 0; i < tree.Parts.size(); ++i) {
      if (out->Roles[i] != MimePartRole::kText) continue;
      MimeTextPiece piece;
      piece.Plain = tree.Parts[i].Type == "text/plain" ? 1 : 0;
      piece.Part = i;
      SetNote("");
      if (DecodePart(note, tree.Parts[i].Part, &piece.Text, &piece.Attachment, piece.Plain != 0) != NOERROR) {
        out->Roles[i] = MimePartRole::kFile;
        continue;
      }
      piece.Lmbcs = ReaderGaveLmbcs() ? 1 : 0;
      out->Further.push_back(std::move(piece));
    }
    return NOERROR;
  } catch (const std::bad_alloc&) {
    return OutOfMemoryAt(__LINE__);
  }
}
