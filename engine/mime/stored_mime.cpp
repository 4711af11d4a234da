// Stored MIME parts written back out as MIME text, or as the content array
// of a JSON tree.
//
// Headers that name a binary transfer encoding are rewritten to base64 and
// their bodies encoded, since a text stream cannot carry raw bytes. A body
// kept in an attachment is held decoded, so it is encoded again as its
// label says. Every boundary starts at a line start: a body that does not
// end with a line end gets one, so a closing boundary that follows it is
// seen by readers. The wrapper a bare body gets is closed with a line end
// of its own, so the body keeps its last line end.
#include "mime/stored_mime.h"

#include "LSXLsiSession.h"
#include "codec/attachment_output.h"
#include "codec/base64.h"
#include "codec/quoted_printable.h"
#include "item/mime_part_readers.h"
#include "session/attachment_services.h"
#include "session/json_text.h"
#include "session/option_string.h"
#include "mime/item_text.h"
#include "mime/json_tree.h"
#include "mime/mime_output.h"
#include "mime/part_header.h"

#include "nnotes/fileobject.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfnote.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr char kActOnTextCache[] = "ActOnText";
constexpr DWORD kTypeWord = 2;
// A body naming an attachment: names of this length or more are cut.
constexpr std::size_t kLongName = 256;
constexpr std::size_t kLongNameCut = 131;

const char* Label(LSXLsiSession* session) { return session != nullptr ? session->ProductLabel : "Larim"; }

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from = 0) {
  if (what.empty() || text.size() < what.size()) return std::string_view::npos;
  for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < what.size() && same; ++k) {
      same = std::tolower(static_cast<unsigned char>(text[i + k])) ==
             std::tolower(static_cast<unsigned char>(what[k]));
    }
    if (same) return i;
  }
  return std::string_view::npos;
}

// Where one part's text goes, and whether the last byte written ended a
// line.
class PartOutput {
 public:
  PartOutput(LSXLsiSession* session, FILE* stream) : session_(session), stream_(stream) {}

  const char* LineEnd() const { return stream_ != nullptr ? "\n" : "\r\n"; }
  bool ToStream() const { return stream_ != nullptr; }
  FILE* Stream() const { return stream_; }

  void Write(std::string_view text) {
    if (text.empty()) return;
    if (stream_ != nullptr) {
      if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) Failed();
    } else if (session_ != nullptr) {
      session_->CopyToCachedStuff(static_cast<DWORD>(text.size()), kActOnTextCache, text.data(), kCachedText);
    }
    atLineStart_ = text.back() == '\n';
  }
  // Text that reached the output some other way (an encoder, a reference).
  void Wrote(bool endsLine) { atLineStart_ = endsLine; }
  void EndLine() {
    if (!atLineStart_) Write(LineEnd());
  }

 private:
  void Failed() {
    if (failed_) return;
    failed_ = true;
    AddInLogMessageText("%s: stored MIME parts: the output could not be written", nnstatus::kFileIo,
                        Label(session_));
  }

  LSXLsiSession* session_;
  FILE* stream_;
  bool atLineStart_ = true;
  bool failed_ = false;
};

// Every CR LF becomes LF; everything else stays as it is.
std::string LfOnly(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

// A body's bytes as they are stored (a NUL included: every output here
// takes a length); for a stream every CR LF becomes LF.
std::string StoredText(std::string_view bytes, bool stream) {
  return stream ? LfOnly(bytes) : std::string(bytes);
}

// A boundary or header block: NUL bytes, which have no place in a header
// line, become blanks; for a stream every CR LF becomes LF.
std::string Compact(std::string_view bytes, bool stream) {
  std::string out = StoredText(bytes, stream);
  std::replace(out.begin(), out.end(), '\0', ' ');
  return out;
}

// The transfer encoding a part's headers name: the field's first word in
// lower case; "" when they name none.
std::string TransferEncoding(std::string_view headers) {
  std::string word = PartHeaderField(std::string(headers), "Content-Transfer-Encoding");
  word = word.substr(0, word.find_first_of("; \t"));
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// The headers with their binary transfer encoding named base64: only the
// first word of the Content-Transfer-Encoding field's own value changes.
std::string WithBase64Label(std::string headers) {
  PartHeaderSpan span;
  if (!FindPartHeaderField(headers, "Content-Transfer-Encoding", &span)) return headers;
  std::size_t end = span.Value;
  while (end < span.ValueEnd && headers[end] != ';' && headers[end] != ' ' && headers[end] != '\t') ++end;
  if (end - span.Value == 6 && strncasecmp(headers.c_str() + span.Value, "binary", 6) == 0) {
    headers.replace(span.Value, 6, "base64");
  }
  return headers;
}

std::string Base64Text(std::string_view bytes, Base64LineEnd lineEnd) {
  std::string text;
  if (bytes.empty()) return text;
  text.resize(Base64EncodedLength(static_cast<DWORD>(bytes.size()), lineEnd) + 1);
  const int lineEnds = lineEnd == Base64LineEnd::kNone ? 0 : 1;
  text.resize(Base64EncodeBuffer(text.data(), static_cast<DWORD>(text.size()), bytes.data(),
                                 static_cast<DWORD>(bytes.size()), nullptr, lineEnd == Base64LineEnd::kLf ? 1 : 0,
                                 lineEnds));
  return text;
}

// Quoted-printable text of bytes with CR LF line ends (LF for a stream):
// those of a text part's clean CR LF lines break its lines, any other CR
// and LF is a byte and escaped. False for bytes whose text could pass a
// DWORD.
bool QuotedPrintableText(std::string_view bytes, bool textPart, bool stream, std::string* text) {
  const std::uint64_t most = QuotedPrintableEncodedMax(bytes.size());
  text->clear();
  if (most > 0xFFFFFFF0u) return false;
  text->resize(static_cast<std::size_t>(most));
  DWORD written = 0;
  const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
  const DWORD size = static_cast<DWORD>(bytes.size());
  if (!QuotedPrintableEncode(data, size, QuotedPrintableContentOf(textPart, data, size), text->data(),
                             static_cast<DWORD>(text->size()), &written)) {
    text->clear();
    return false;
  }
  text->resize(written);
  if (stream) *text = LfOnly(*text);
  return true;
}

// A bare body's header lines, split for the wrapper the writer puts around
// it: the fields other than its Content- ones are the message's and go
// before the wrapper (so that a reader finds Reply-To on the message); the
// Content- fields and the blank line that ends them stay with the part.
void SplitWrappedHeaders(std::string_view headers, std::string* message, std::string* part) {
  std::string* to = part;
  for (std::size_t line = 0; line < headers.size();) {
    const std::size_t eol = headers.find('\n', line);
    const std::size_t next = eol == std::string_view::npos ? headers.size() : eol + 1;
    const std::string_view text = headers.substr(line, next - line);
    if (text.find_first_not_of("\r\n") == std::string_view::npos) {
      part->append(headers.substr(line));
      return;
    }
    // A line that starts with a blank continues the field above it.
    if (text[0] != ' ' && text[0] != '\t') to = StartsNoCase(text, "Content-") ? part : message;
    to->append(text);
    line = next;
  }
}

// True when the part's headers give it the content type message/rfc822.
bool EnclosesMessage(std::string_view headers) {
  const std::size_t type = FindNoCase(headers, "Content-type:");
  if (type == std::string_view::npos) return false;
  std::size_t at = type + std::strlen("Content-type:");
  while (at < headers.size() && (headers[at] == ' ' || headers[at] == '\t')) ++at;
  return FindNoCase(headers.substr(at, 14), "message/rfc822") == 0;
}

// True when the part's headers give it a text type (a part without a type
// is plain text, RFC 2045).
bool IsTextPart(std::string_view headers) {
  const std::string type = PartHeaderField(std::string(headers), "Content-Type");
  return type.empty() || StartsNoCase(type, "text/");
}

std::string NoteDigits(NOTEHANDLE note) {
  ORIGINATORID oid{};
  if (note != NULLHANDLE) NSFNoteGetInfo(note, _NOTE_OID, &oid);
  char digits[17];
  std::snprintf(digits, sizeof digits, "%.8lX%.8lX", static_cast<unsigned long>(oid.Note.Innards[1]),
                static_cast<unsigned long>(oid.Note.Innards[0]));
  return digits;
}

// Calls write for the value of every instance of the named item, in the
// note's order; an item that is not a MIME part is passed over with a log
// line. The first failure write returns, else 0.
STATUS ForEachPart(LSXLsiSession* session, NOTEHANDLE note, const char* itemName,
                   const std::function<STATUS(const BYTE* value, DWORD length)>& write) {
  if (note == NULLHANDLE || itemName == nullptr) return NOERROR;
  STATUS first = NOERROR;
  ForEachInstance(note, itemName, [&](WORD type, const BYTE* value, DWORD length) {
    if (type != TYPE_MIME_PART) {
      AddInLogMessageText("%s: stored MIME parts: an item '%s' of data type %u is not a MIME part; passed over",
                          nnstatus::kGeneralFailure, Label(session), itemName, static_cast<unsigned>(type));
      return true;
    }
    STATUS status = write(value, length);
    if (first == NOERROR) first = status;
    return true;
  });
  return first;
}

STATUS WriteAll(LSXLsiSession* session, NOTEHANDLE note, const char* itemName, FILE* stream) {
  int counter = 0;
  return ForEachPart(session, note, itemName, [&](const BYTE* value, DWORD length) {
    return WriteMimePart(session, note, value, length, &counter, stream);
  });
}

// One part item's pieces, checked against its value. The boundary and the
// headers are empty unless the record's flags say the part has them.
struct StoredPart {
  MIME_PART Record{};
  std::string_view Boundary;
  std::string_view Headers;
  std::string_view Body;
  bool InAttachment() const { return (Record.dwFlags & MIME_PART_BODY_IN_DBOBJECT) != 0; }
};

// False, with a log line, for a value too short for its part record or
// whose record declares more bytes than the value holds.
bool ReadStoredPart(LSXLsiSession* session, const BYTE* value, DWORD length, StoredPart* out) {
  if (value == nullptr || length < kTypeWord + ODS_MIME_PART_SIZE) {
    AddInLogMessageText("%s: stored MIME parts: a part of %lu bytes is too short for its record; passed over",
                        nnstatus::kGeneralFailure, Label(session), static_cast<unsigned long>(length));
    return false;
  }
  MIME_PART& part = out->Record;
  void* at = const_cast<BYTE*>(value + kTypeWord);
  ODSReadMemory(&at, _MIME_PART, &part, 1);
  const DWORD room = length - kTypeWord - ODS_MIME_PART_SIZE;
  const DWORD boundaryLength = (part.dwFlags & MIME_PART_HAS_BOUNDARY) ? part.wBoundaryLen : 0;
  const DWORD headerLength = (part.dwFlags & MIME_PART_HAS_HEADERS) ? part.wHeadersLen : 0;
  if (part.cPartType < MIME_PART_PROLOG || part.cPartType > MIME_PART_EPILOG ||
      DWORD(part.wBoundaryLen) + part.wHeadersLen > part.wByteCount || part.wByteCount > room) {
    AddInLogMessageText("%s: stored MIME parts: a part record (type %u, %u bytes) does not match its value of "
                        "%lu bytes; passed over",
                        nnstatus::kGeneralFailure, Label(session), static_cast<unsigned>(part.cPartType),
                        static_cast<unsigned>(part.wByteCount), static_cast<unsigned long>(room));
    return false;
  }
  const char* bytes = reinterpret_cast<const char*>(value + kTypeWord + ODS_MIME_PART_SIZE);
  out->Boundary = std::string_view(bytes, boundaryLength);
  out->Headers = std::string_view(bytes + part.wBoundaryLen, headerLength);
  out->Body = std::string_view(bytes + part.wBoundaryLen + part.wHeadersLen,
                               part.wByteCount - part.wBoundaryLen - part.wHeadersLen);
  return true;
}

// The name of the attachment a body kept in one holds: up to its first NUL,
// cut to 131 bytes when it is 256 or longer.
std::string BodyAttachmentName(std::string_view body) {
  std::string name(body.substr(0, strnlen(body.data(), body.size())));
  if (name.size() >= kLongName) name.resize(kLongNameCut);
  return name;
}

// Writes the body an attachment keeps, encoded as the part's label says:
// base64 (and binary, relabelled) as base64 text, quoted-printable as
// quoted-printable text, anything else as it stands (CR LF as LF for a
// stream). Into the cache base64 and raw bodies go as references that are
// expanded when the cache is written out. The attachment holds the content
// alone: the line end before the delimiter that follows is the delimiter's,
// written after the content when delimiterLineEnd says so. 1028 (logged)
// when the note lacks the attachment; the body is then empty.
STATUS WriteAttachmentBody(LSXLsiSession* session, NOTEHANDLE note, const std::string& name,
                           StoredTransfer transfer, bool enclosed, bool textPart, bool delimiterLineEnd,
                           PartOutput* out) {
  const bool base64 = transfer == StoredTransfer::kBase64 || transfer == StoredTransfer::kBinary;
  STATUS status = NOERROR;
  if (!out->ToStream() && transfer != StoredTransfer::kQuotedPrintable) {
    if (session == nullptr) return NOERROR;
    session->CopyToCachedStuff(static_cast<DWORD>(name.size() + 1), kActOnTextCache, name.c_str(),
                               base64 ? kCachedAttachmentBase64 : kCachedAttachment);
    out->Wrote(false);
    return NOERROR;
  }
  if (base64) {
    std::fflush(out->Stream());
    status = Base64EncodeAttachment(note, nullptr, 0, name.c_str(), nullptr, out->Stream(), 1, nullptr);
    out->Wrote(true);
  } else {
    BYTE* bytes = nullptr;
    DWORD size = 0;
    status = ReadAttachment(note, name.c_str(), &bytes, &size, 0);
    if (status == NOERROR) {
      const std::string_view kept(reinterpret_cast<const char*>(bytes), size);
      if (transfer != StoredTransfer::kQuotedPrintable) {
        out->Write(LfOnly(enclosed ? WithoutSeparatorLine(kept) : kept));
      } else if (std::string text; QuotedPrintableText(kept, textPart, out->ToStream(), &text)) {
        out->Write(text);
      } else {
        status = nnstatus::kBufferTooSmall;
      }
      if (status == NOERROR && size != 0 && delimiterLineEnd) out->Write(out->LineEnd());
      std::free(bytes);
    }
  }
  if (status == NOERROR) return NOERROR;
  AddInLogMessageText("%s: stored MIME parts: the body attachment '%s' could not be written; the part body is "
                      "empty",
                      status, Label(session), name.c_str());
  return status == nnstatus::kNotFound ? nnstatus::kMissingArgument : status;
}

// -- the JSON tree -------------------------------------------------------------------------

// The boundary of the multipart part a part sits in, from the boundary
// line stored before it ("--" and the boundary, with line ends around it);
// "" when the part has none.
std::string EnclosingBoundary(std::string_view stored) {
  const std::size_t dashes = stored.find("--");
  if (dashes == std::string_view::npos) return {};
  std::string_view rest = stored.substr(dashes + 2);
  rest = rest.substr(0, rest.find_first_of(std::string_view("\r\n\0", 3)));
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  return std::string(rest);
}

// The content of a body part: inline (without the line end a delimiter
// after it takes), or the attachment its body names. 1028 (logged) when
// the note lacks that attachment; *bytes is then empty.
STATUS PartBytes(LSXLsiSession* session, NOTEHANDLE note, const StoredPart& part, bool delimiterAfter,
                 std::string* bytes) {
  if (!part.InAttachment()) {
    bytes->assign(delimiterAfter ? WithoutLastLineEnd(part.Body) : part.Body);
    return NOERROR;
  }
  const std::string name = BodyAttachmentName(part.Body);
  BYTE* read = nullptr;
  DWORD size = 0;
  const STATUS status = ReadAttachment(note, name.c_str(), &read, &size, 0);
  if (status != NOERROR) {
    AddInLogMessageText("%s: stored MIME parts: the body attachment '%s' could not be read; the part content is "
                        "empty",
                        status, Label(session), name.c_str());
    return status == nnstatus::kNotFound ? nnstatus::kMissingArgument : status;
  }
  bytes->assign(reinterpret_cast<const char*>(read), size);
  std::free(read);
  return NOERROR;
}

// One stored part as an object of the content array: a multipart prolog
// as a multipart object, a body part with its content (delimiterAfter: the
// next part starts with a delimiter line that takes the body's last line
// end). Epilogs only close parts, which the tree's nesting of objects does
// not show.
STATUS WriteJsonPart(LSXLsiSession* session, NOTEHANDLE note, const StoredPart& part, bool delimiterAfter,
                     JsonContentArray* json, MimeOutput* out) {
  const std::string headers(part.Headers);
  std::string type = PartHeaderField(headers, "Content-Type");
  if (part.Record.cPartType == MIME_PART_PROLOG) {
    if (StartsNoCase(type, "multipart/")) json->Multipart(type, EnclosingBoundary(part.Boundary));
    return NOERROR;
  }
  if (part.Record.cPartType != MIME_PART_BODY) return NOERROR;
  // A part without a type is plain text (RFC 2045).
  if (type.empty()) type = "text/plain";
  std::vector<std::pair<const char*, std::string>> names;
  if (std::string id = PartHeaderField(headers, "Content-ID"); !id.empty()) names.emplace_back("contentId", id);
  if (std::string file = MimeDispositionFileName(part.Headers); !file.empty()) names.emplace_back("filename", file);

  std::string bytes;
  const STATUS status = PartBytes(session, note, part, delimiterAfter, &bytes);
  std::string encoding = TransferEncoding(part.Headers);
  std::string content;
  if (encoding == "binary" || (encoding == "base64" && part.InAttachment())) {
    // The tree's strings carry text: raw bytes go as base64, and an
    // attachment keeps a base64 body decoded.
    encoding = "base64";
    content = Base64Text(bytes, Base64LineEnd::kNone);
  } else if (encoding == "base64") {
    // One unbroken run, as the tree's other base64 contents.
    for (char c : bytes) {
      if (c != '\r' && c != '\n') content += c;
    }
  } else if (encoding == "quoted-printable" && part.InAttachment()) {
    if (!QuotedPrintableText(bytes, StartsNoCase(type, "text/"), false, &content)) {
      AddInLogMessageText("%s: stored MIME parts: the body attachment of %lu bytes is too large to encode; the "
                          "part content is empty",
                          nnstatus::kBufferTooSmall, Label(session), static_cast<unsigned long>(bytes.size()));
    }
  } else {
    if (encoding.empty()) encoding = "8bit";
    content.assign(EnclosesMessage(part.Headers) ? WithoutSeparatorLine(bytes) : std::string_view(bytes));
  }
  json->OpenPart(type, names, encoding.c_str());
  out->Write(JsonQuoted(content));
  json->ClosePart();
  return status;
}

} // namespace

STATUS WriteMimePartsToCache(LSXLsiSession* session, NOTEHANDLE note, const char* itemName) {
  return WriteAll(session, note, itemName, nullptr);
}

STATUS WriteMimePartsToFile(LSXLsiSession* session, NOTEHANDLE note, const char* itemName, FILE* stream) {
  return WriteAll(session, note, itemName, stream);
}

STATUS WriteMimePartsAsJson(LSXLsiSession* session, NOTEHANDLE note, const char* itemName, MimeOutput* out) {
  // Every part is read first: whether a body's last line end is its own
  // shows in the part after it.
  std::vector<std::string> values;
  ForEachPart(session, note, itemName, [&](const BYTE* value, DWORD length) {
    values.emplace_back(reinterpret_cast<const char*>(value), length);
    return STATUS(NOERROR);
  });
  std::vector<StoredPart> parts;
  for (const std::string& v : values) {
    StoredPart part;
    if (ReadStoredPart(session, reinterpret_cast<const BYTE*>(v.data()), static_cast<DWORD>(v.size()), &part)) {
      parts.push_back(part);
    }
  }
  JsonContentArray json(out);
  STATUS first = NOERROR;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool delimiterAfter = i + 1 < parts.size() && DelimiterTakesLineEnd(parts[i + 1].Boundary);
    const STATUS status = WriteJsonPart(session, note, parts[i], delimiterAfter, &json, out);
    if (first == NOERROR) first = status;
  }
  return first;
}

STATUS WriteMimePart(LSXLsiSession* session, NOTEHANDLE note, const BYTE* value, DWORD length, int* counter,
                     FILE* stream) {
  StoredPart stored;
  if (!ReadStoredPart(session, value, length, &stored)) return NOERROR;
  const MIME_PART& part = stored.Record;
  const std::string_view boundary = stored.Boundary;
  const std::string_view headers = stored.Headers;
  const std::string_view body = stored.Body;
  PartOutput out(session, stream);
  const bool toStream = stream != nullptr;
  const char* L = out.LineEnd();

  // A binary body is base64-encoded on the way out and its label says so;
  // a body kept in an attachment is held decoded, so it is encoded as its
  // label says. Other bodies are the text the part carries.
  const bool enclosed = EnclosesMessage(headers);
  // Only a body part is relabelled: a multipart's own label may be binary,
  // never base64 (RFC 2045 6.4).
  const StoredTransfer transfer =
      headers.empty() || part.cPartType != MIME_PART_BODY ? StoredTransfer::kAsIs : StoredPartTransfer(headers);
  std::string partHeaders = transfer == StoredTransfer::kBinary ? WithBase64Label(std::string(headers))
                                                                : std::string(headers);

  bool wrapped = false;
  std::string digits;
  if (counter != nullptr && *counter == 0 && part.cPartType == MIME_PART_BODY &&
      (part.dwFlags & MIME_PART_HAS_BOUNDARY) == 0) {
    wrapped = true;
    *counter = 1;
    digits = NoteDigits(note);
    std::string messageHeaders;
    std::string contentHeaders;
    SplitWrappedHeaders(partHeaders, &messageHeaders, &contentHeaders);
    partHeaders = std::move(contentHeaders);
    out.Write(Compact(messageHeaders, toStream));
    out.Write(std::string("Content-type: multipart/alternative; ") + L + "\tBoundary=\"_alt1 " + digits + "_\"" +
              L + L + "--_alt1 " + digits + "_" + L);
  }

  if (!boundary.empty()) out.Write(Compact(boundary, toStream));
  out.Write(Compact(partHeaders, toStream));

  STATUS result = NOERROR;
  if (part.dwFlags & MIME_PART_BODY_IN_DBOBJECT) {
    // The close of the wrapper decides the line end before its delimiter.
    result = WriteAttachmentBody(session, note, BodyAttachmentName(body), transfer, enclosed, IsTextPart(headers),
                                 !wrapped, &out);
  } else if (transfer == StoredTransfer::kBinary) {
    if (toStream) {
      Base64EncodeBuffer(nullptr, 0, body.data(), static_cast<DWORD>(body.size()), stream, 1, 1);
    } else if (session != nullptr && !body.empty()) {
      Base64EncodeToCache(session, body.data(), static_cast<DWORD>(body.size()), kActOnTextCache, 0, 1);
    }
    out.Wrote(true);
  } else {
    out.Write(StoredText(enclosed ? WithoutSeparatorLine(body) : body, toStream));
  }
  if (counter != nullptr) ++*counter;
  if (wrapped) {
    // The line end before a delimiter is the delimiter's (RFC 2046 5.1.1):
    // the body keeps its own last line end.
    out.Write(L);
    out.Write("--_alt1 " + digits + "_--" + L);
    ++*counter;
  } else if (!body.empty()) {
    out.EndLine();
  }
  return result;
}

StoredTransfer StoredPartTransfer(std::string_view headers) {
  const std::string word = TransferEncoding(headers);
  if (word == "base64") return StoredTransfer::kBase64;
  if (word == "quoted-printable") return StoredTransfer::kQuotedPrintable;
  if (word == "binary") return StoredTransfer::kBinary;
  return StoredTransfer::kAsIs;
}

std::string StoredBodyBytes(std::string_view text, std::string_view headers) {
  switch (StoredPartTransfer(headers)) {
    case StoredTransfer::kBase64: {
      std::string bytes(text.size() * 3 / 4 + 4, '\0');
      bytes.resize(Base64Decode(text.data(), reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(text.size()),
                                static_cast<DWORD>(bytes.size())));
      return bytes;
    }
    case StoredTransfer::kQuotedPrintable: return QuotedPrintableDecode(text);
    case StoredTransfer::kAsIs:
    case StoredTransfer::kBinary: return std::string(text);
  }
  return std::string(text);
}
