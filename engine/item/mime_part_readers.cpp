// Readers of MIME part items: the text body, the image parts and the inline
// application parts of a field (see mime_part_readers.h for the layout).
#include "item/mime_part_readers.h"

#include "LSXLsiSession.h"
#include "codec/base64.h"
#include "htmlparse/entity_table.h"
#include "session/attachment_services.h"
#include "session/lookup_tables.h"
#include "session/messages.h"

#include "nnotes/fileobject.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kSourceTag[] = "rtproc4.cpp";
// Bytes of the body read as an attachment name.
constexpr DWORD kBodyNameMax = 63;
// Character sets whose decoded text is returned as it is.
constexpr WORD kAsDecodedSets[] = {0, NLS_CS_ASCII, NLS_CS_UTF8};
// Translation pieces: 1024 characters while more than 1536 bytes remain.
constexpr DWORD kPieceChars = 1024;
constexpr DWORD kPieceThreshold = 1536;
constexpr char kNoNameFile[] = "file001";

thread_local char charsetNote[kMimeCharsetNoteSize] = "";

void SetNote(const std::string& text) { nn::CopyBounded(charsetNote, sizeof charsetNote, text); }

// One part item's pieces, checked against the value.
struct PartView {
  DWORD Flags = 0;
  BYTE Type = 0;
  std::string_view Headers;
  std::string_view Body;
  DWORD BodyBound = 0;  // value bytes after the type word, part header, boundary and headers
  bool HasHeaders() const { return (Flags & MIME_PART_HAS_HEADERS) != 0 && Headers.size() > 3; }
  bool InAttachment() const { return (Flags & MIME_PART_BODY_IN_DBOBJECT) != 0; }
};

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
  part->Headers = std::string_view(base + header.wBoundaryLen, header.wHeadersLen);
  part->Body = std::string_view(base + declared, header.wByteCount - declared);
  part->BodyBound = room - declared;
  return true;
}

// Visits the values of the items called field in order: visit(value,
// length, type, first) returns false to stop. The values are copied first,
// so a visit may add or remove items of the note. 546 when there is no such
// item.
STATUS WalkItems(NOTEHANDLE note, const char* field,
                 const std::function<bool(const BYTE*, DWORD, WORD, bool first)>& visit) {
  if (field == nullptr) return nnstatus::kNotFound;
  WORD nameLength = static_cast<WORD>(std::strlen(field));
  struct Value {
    WORD type;
    std::string bytes;
  };
  std::vector<Value> values;
  BLOCKID item{};
  BLOCKID value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS s = NSFItemInfo(note, field, nameLength, &item, &type, &value, &length);
  if (s != NOERROR) return s;
  for (; s == NOERROR; s = NSFItemInfoNext(note, item, field, nameLength, &item, &type, &value, &length)) {
    const char* bytes = static_cast<const char*>(OSLockBlock(value));
    if (bytes != nullptr) values.push_back({type, std::string(bytes, length)});
    OSUnlockBlock(value);
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Value& v = values[i];
    if (!visit(reinterpret_cast<const BYTE*>(v.bytes.data()), static_cast<DWORD>(v.bytes.size()), v.type, i == 0)) {
      break;
    }
  }
  return NOERROR;
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Position of needle in text from `from` on, without regard to case.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && Lower(text[i + k]) == Lower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool ContainsNoCase(std::string_view text, std::string_view needle) {
  return FindNoCase(text, needle) != std::string_view::npos;
}

// The value of the first header field `name` (followed by ':') at or after
// offset from, up to the end of its last continuation line; empty when
// absent. *next (may be null) becomes the offset after that field.
std::string_view HeaderValue(std::string_view headers, std::string_view name, std::size_t from = 0,
                             std::size_t* next = nullptr) {
  for (std::size_t at = FindNoCase(headers, name, from); at != std::string_view::npos;
       at = FindNoCase(headers, name, at + 1)) {
    bool lineStart = at == 0 || headers[at - 1] == '\n';
    std::size_t colon = at + name.size();
    while (colon < headers.size() && (headers[colon] == ' ' || headers[colon] == '\t')) ++colon;
    if (!lineStart || colon >= headers.size() || headers[colon] != ':') continue;
    std::size_t end = colon + 1;
    for (;;) {
      std::size_t eol = headers.find('\n', end);
      if (eol == std::string_view::npos) {
        end = headers.size();
        break;
      }
      end = eol + 1;
      if (end >= headers.size() || (headers[end] != ' ' && headers[end] != '\t')) break;
    }
    if (next != nullptr) *next = end;
    return headers.substr(colon + 1, end - colon - 1);
  }
  if (next != nullptr) *next = headers.size();
  return {};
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

// A part's media type: that of its first Content-Type field that names
// one. A part without such a field (none at all, "text" with no subtype, a
// value that does not parse) is text/plain, as RFC 2045 (5.2) makes it.
std::string PartMediaType(std::string_view headers) {
  std::size_t from = 0;
  while (from < headers.size()) {
    std::size_t next = headers.size();
    std::string_view value = HeaderValue(headers, "Content-Type", from, &next);
    if (next >= headers.size() && value.empty()) break;
    std::string type = MediaTypeOf(value);
    if (!type.empty()) return type;
    from = next;
  }
  return "text/plain";
}

enum class Encoding { kPlain, kQuotedPrintable, kBase64, kBinary };

// The transfer encoding named in the Content-Transfer-Encoding field.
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

bool IsCharsetChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == ':' || c == '-';
}

// The charset parameter, or "" when there is none or it is not a plain name
// (logged). The value ends at a quote, CR, LF, '<', '>', ';' or, unquoted,
// a blank.
std::string CharsetParameter(std::string_view headers) {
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

// Keeps whole UTF-8 sequences and plain bytes; every other byte becomes its
// entity reference (a lead byte without all its continuation bytes too).
std::string ApplyByteRule(const std::string& in) {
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
      AppendEntity(&out, b);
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

std::string DecodeBase64Text(std::string_view body) {
  std::string out(body.size() * 3 / 4 + 4, '\0');
  DWORD n = Base64Decode(body.data(), reinterpret_cast<BYTE*>(out.data()), static_cast<DWORD>(body.size()),
                         static_cast<DWORD>(out.size()));
  out.resize(n);
  return out;
}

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
    AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, __LINE__, kSourceTag);
    return nnstatus::kNoMemory;
  }
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  *out = copy;
  if (length != nullptr) *length = static_cast<DWORD>(text.size());
  return NOERROR;
}

// The attachment name a body kept in an attachment gives, or "" when the
// body is no name (it holds '<').
std::string BodyAttachmentName(const PartView& part) {
  std::string name(part.Body.substr(0, kBodyNameMax));
  std::size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  while (!name.empty() && (name.back() == '\r' || name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return name.find('<') == std::string::npos ? name : std::string();
}

// A file name from outside mail as an attachment may take it: translated
// into LMBCS (unless it already is), at most 131 bytes, its last path
// component without CR, LF or NUL.
std::string CleanFileName(const std::string& utf8) {
  std::string name = Utf8NameToLmbcs(utf8.substr(0, 4 * kMimeFileNameMax), kMimeFileNameMax);
  if (name.size() > static_cast<std::size_t>(kMimeFileNameMax)) name.resize(kMimeFileNameMax);
  return AttachmentStoredName(name.c_str());
}

}  // namespace

std::string MimeFileNameParameter(std::string_view headers, std::size_t from) {
  std::size_t at = FindNoCase(headers, "filename=", from);
  if (at == std::string_view::npos) return {};
  std::string_view rest = headers.substr(at + 9);
  std::string value;
  if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
    std::size_t close = rest.find(rest[0], 1);
    value = std::string(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  } else {
    std::size_t end = rest.find_first_of("\r\n;");
    value = std::string(rest.substr(0, end));
  }
  if (FindNoCase(value, "=?UTF-8?B?") == 0) {
    std::size_t close = value.find("?=", 10);
    std::string_view word = std::string_view(value).substr(10, close == std::string::npos ? std::string::npos
                                                                                            : close - 10);
    value = DecodeBase64Text(word);
  }
  return value;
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

// Decodes the part's body into out. A body kept in an attachment names it
// in usedAttachment; the caller removes the attachment once the text is
// handed out, so a failure never loses it.
STATUS DecodePart(NOTEHANDLE note, const PartView& part, std::string* out, std::string* usedAttachment) {
  Encoding encoding = part.HasHeaders() ? TransferEncoding(part.Headers) : Encoding::kPlain;
  std::string charset = part.HasHeaders() ? CharsetParameter(part.Headers) : std::string();
  bool byteRule = charset.empty() || ContainsNoCase(charset, "ascii") ||
                  (ContainsNoCase(charset, "utf") && !ContainsNoCase(charset, "16"));
  std::string attachmentBody;
  std::string_view body = part.Body;
  if (part.InAttachment()) {
    std::string name = BodyAttachmentName(part);
    if (!name.empty()) {
      BYTE* bytes = nullptr;
      DWORD size = 0;
      if (ReadAttachment(note, name.c_str(), &bytes, &size, 0) == NOERROR && bytes != nullptr) {
        attachmentBody.assign(reinterpret_cast<const char*>(bytes), size);
        *usedAttachment = name;
      }
      std::free(bytes);
      body = attachmentBody;
    }
  }
  std::string decoded;
  switch (encoding) {
    case Encoding::kQuotedPrintable: decoded = DecodeQuotedPrintable(body); break;
    case Encoding::kBase64: decoded = MarkLineEnds(DecodeBase64Text(body), false); break;
    case Encoding::kBinary: decoded = MarkLineEnds(body, true); break;
    case Encoding::kPlain: decoded = MarkLineEnds(body, false); break;
  }
  if (byteRule && encoding != Encoding::kBinary) decoded = ApplyByteRule(decoded);
  if (charset.empty()) {
    SetNote("Charset='UTF-8' ");
    *out = std::move(decoded);
    return NOERROR;
  }
  SetNote("Charset='" + charset + "'");
  WORD id = CharsetNameToId(charset.c_str(), NLS_CS_UTF8);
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

}  // namespace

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
    AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, __LINE__, kSourceTag);
    return nnstatus::kNoMemory;
  }
}

STATUS ReadMimeTextBody(NOTEHANDLE note, const char* field, const char* contentType, char** text,
                        DWORD* length, int* plainText) {
  if (text == nullptr) return nnstatus::kMissingArgument;
  const char* wanted = contentType;
  for (int round = 0; round < 2; ++round) {
    bool sawNoMatch = false;
    bool sawAny = false;
    bool notMime = false;
    STATUS found = nnstatus::kNotFound;
    STATUS walk = WalkItems(note, field, [&](const BYTE* value, DWORD valueLength, WORD type, bool first) {
      if (type != TYPE_MIME_PART) {
        notMime = notMime || first;
        return !first;
      }
      sawAny = true;
      STATUS s = DecodeMimeTextPart(note, value, valueLength, wanted, text, length);
      if (s == NOERROR) {
        found = NOERROR;
        return false;
      }
      if (s == nnstatus::kMissingArgument) sawNoMatch = true;
      return true;
    });
    if (ERR(walk) == nnstatus::kNotFound && !sawAny && !notMime) return NOERROR;  // no such field
    if (notMime) return nnstatus::kMissingArgument;
    if (found == NOERROR) {
      if (plainText != nullptr) *plainText = round == 1 ? 1 : 0;
      return NOERROR;
    }
    if (!sawNoMatch) return nnstatus::kNotFound;
    if (round == 0 && wanted != nullptr && nn::EqualsNoCase(wanted, "text/html")) {
      wanted = "text/plain";
      continue;
    }
    return nnstatus::kMissingArgument;
  }
  return nnstatus::kMissingArgument;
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
  } else {
    bytes = std::string(part.Body);
    std::string_view id = HeaderValue(part.Headers, "Content-ID");
    if (!id.empty()) {
      std::string inner = Between(id, '<', '>');
      alternate = inner.empty() ? Trim(id) : inner;
    }
    std::string_view disposition = HeaderValue(part.Headers, "Content-Disposition");
    if (ContainsNoCase(disposition, "attachment") || ContainsNoCase(disposition, "inline")) {
      std::string fileName = CleanFileName(MimeFileNameParameter(disposition));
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
    AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, __LINE__, kSourceTag);
    return nnstatus::kNoMemory;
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
    AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, __LINE__, kSourceTag);
    return nnstatus::kNoMemory;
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
                                      LSXLsiSession* session) {
  MimeImageList list{session, nullptr};
  STATUS result = NOERROR;
  WalkItems(note, field, [&](const BYTE* value, DWORD length, WORD type, bool first) {
    if (type != TYPE_MIME_PART) return !first;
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

// Quoted-printable of a file: "=XX" decoded, soft line breaks dropped,
// the file's own line ends kept as they stand.
std::string DecodeQuotedPrintableFile(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '=') {
      out.push_back(body[i]);
    } else if (i + 2 < body.size() && HexValue(body[i + 1]) >= 0 && HexValue(body[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(body[i + 1]) * 16 + HexValue(body[i + 2])));
      i += 2;
    } else if (body.substr(i + 1, 2) == "\r\n") {
      i += 2;
    } else if (i + 1 < body.size() && body[i + 1] == '\n') {
      i += 1;
    } else {
      out.push_back(body[i]);
    }
  }
  return out;
}

// A body part whose body is in the part (and not too long to read).
bool ReadBodyPart(const BYTE* value, DWORD valueLength, PartView* part) {
  return ReadPart(value, valueLength, part) && part->Type == MIME_PART_BODY && part->HasHeaders() &&
         !part->InAttachment() && part->BodyBound < kMimePartBodyBound;
}

// The part's decoded body attached to the note under its file name (else
// "file001"); 0 for an empty body (nothing attached).
STATUS AttachPartBody(NOTEHANDLE note, const PartView& part, const char* what, LSXLsiSession* session) {
  std::string bytes(part.Body);
  std::string_view encoding = HeaderValue(part.Headers, "Content-Transfer-Encoding");
  if (ContainsNoCase(encoding, "base64")) {
    bytes = DecodeBase64Text(bytes);
  } else if (ContainsNoCase(encoding, "quoted-printable")) {
    bytes = DecodeQuotedPrintableFile(bytes);
  }
  if (bytes.empty()) return NOERROR;
  std::string name = CleanFileName(MimeFileNameParameter(part.Headers));
  if (name.empty()) name = kNoNameFile;
  STATUS s = AttachBuffer(NoteDatabase(note), note, name.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()));
  if (s != NOERROR) AddInLogMessageText("%s: %s MIME part %s not attached", s, Label(session), what, name.c_str());
  return s;
}

}  // namespace

STATUS DetachInlineMimePart(NOTEHANDLE note, const BYTE* value, DWORD valueLength, LSXLsiSession* session) {
  PartView part;
  if (!ReadBodyPart(value, valueLength, &part) || !IsInlineApplicationPart(part)) return nnstatus::kNotFound;
  return AttachPartBody(note, part, "Inline", session);
}

STATUS DetachMimeFileParts(NOTEHANDLE note, const char* field, LSXLsiSession* session) {
  STATUS result = NOERROR;
  WalkItems(note, field, [&](const BYTE* value, DWORD length, WORD type, bool) {
    if (type != TYPE_MIME_PART) return true;
    PartView part;
    if (!ReadBodyPart(value, length, &part) || IsInlineApplicationPart(part)) return true;
    if (ContainsNoCase(HeaderValue(part.Headers, "Content-Type"), "multipart/")) return true;
    const bool attachment = ContainsNoCase(HeaderValue(part.Headers, "Content-Disposition"), "attachment");
    if (!attachment && MimeFileNameParameter(part.Headers).empty()) return true;
    const STATUS s = AttachPartBody(note, part, "File", session);
    if (result == NOERROR) result = s;
    return true;
  });
  return result;
}

STATUS DetachInlineMimeParts(NOTEHANDLE note, const char* field, LSXLsiSession* session) {
  STATUS result = NOERROR;
  WalkItems(note, field, [&](const BYTE* value, DWORD length, WORD type, bool first) {
    if (type != TYPE_MIME_PART) return !first;
    STATUS s = DetachInlineMimePart(note, value, length, session);
    if (first && s != nnstatus::kNotFound) {
      result = s;
      return false;
    }
    return true;
  });
  return result;
}
