// Stored MIME parts written back out as MIME text, or as the content array
// of a JSON tree.
//
// Headers that name a binary transfer encoding are rewritten to base64 and
// their bodies encoded, since a text stream cannot carry raw bytes. Every
// boundary starts at a line start: a body that does not end with a line end
// gets one, so a closing boundary that follows it is seen by readers.
#include "mime/stored_mime.h"

#include "LSXLsiSession.h"
#include "codec/attachment_output.h"
#include "codec/base64.h"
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
#include <cstdio>
#include <cstring>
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

// NUL bytes become blanks; for a stream every CR LF becomes LF.
std::string Compact(std::string_view bytes, bool stream) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\0') c = ' ';
    if (stream && c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += c;
  }
  return out;
}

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

// True when the part's headers give it the content type message/rfc822.
bool EnclosesMessage(std::string_view headers) {
  const std::size_t type = FindNoCase(headers, "Content-type:");
  if (type == std::string_view::npos) return false;
  std::size_t at = type + std::strlen("Content-type:");
  while (at < headers.size() && (headers[at] == ' ' || headers[at] == '\t')) ++at;
  return FindNoCase(headers.substr(at, 14), "message/rfc822") == 0;
}

// An enclosed message is an RFC 822 message: the mbox separator line that
// its writer put first belongs to mbox files only, and inside a mbox stream
// it would be quoted into a first line that is no header.
std::string_view WithoutSeparatorLine(std::string_view message) {
  if (message.substr(0, 5) != "From ") return message;
  const std::size_t end = message.find('\n');
  return end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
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

// The transfer encoding a part's headers name: the field's first word in
// lower case; "" when they name none.
std::string TransferEncoding(const std::string& headers) {
  std::string word = PartHeaderField(headers, "Content-Transfer-Encoding");
  word = word.substr(0, word.find_first_of("; \t"));
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// The content of a body part: inline, or the attachment its body names.
// 1028 (logged) when the note lacks that attachment; *bytes is then empty.
STATUS PartBytes(LSXLsiSession* session, NOTEHANDLE note, const StoredPart& part, std::string* bytes) {
  if (!part.InAttachment()) {
    bytes->assign(part.Body);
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
// as a multipart object, a body part with its content. Epilogs only close
// parts, which the tree's nesting of objects does not show.
STATUS WriteJsonPart(LSXLsiSession* session, NOTEHANDLE note, const StoredPart& part, JsonContentArray* json,
                     MimeOutput* out) {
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
  if (std::string file = MimeFileNameParameter(part.Headers); !file.empty()) names.emplace_back("filename", file);

  std::string bytes;
  const STATUS status = PartBytes(session, note, part, &bytes);
  std::string encoding = TransferEncoding(headers);
  std::string content;
  if (encoding == "binary") {
    // The tree's strings carry text: raw bytes go as base64.
    encoding = "base64";
    if (!bytes.empty()) {
      content.resize(Base64EncodedLength(static_cast<DWORD>(bytes.size()), Base64LineEnd::kNone) + 1);
      const DWORD n = Base64EncodeBuffer(content.data(), static_cast<DWORD>(content.size()), bytes.data(),
                                         static_cast<DWORD>(bytes.size()), nullptr, 0, 0);
      content.resize(n);
    }
  } else if (encoding == "base64") {
    // One unbroken run, as the tree's other base64 contents.
    for (char c : bytes) {
      if (c != '\r' && c != '\n') content += c;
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
  JsonContentArray json(out);
  return ForEachPart(session, note, itemName, [&](const BYTE* value, DWORD length) {
    StoredPart part;
    if (!ReadStoredPart(session, value, length, &part)) return STATUS(NOERROR);
    return WriteJsonPart(session, note, part, &json, out);
  });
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

  bool wrapped = false;
  std::string digits;
  if (counter != nullptr && *counter == 0 && part.cPartType == MIME_PART_BODY &&
      (part.dwFlags & MIME_PART_HAS_BOUNDARY) == 0) {
    wrapped = true;
    *counter = 1;
    digits = NoteDigits(note);
    out.Write(std::string("Content-type: multipart/alternative; ") + L + "\tBoundary=\"_alt1 " + digits + "_\"" +
              L + L + "--_alt1 " + digits + "_" + L);
  }

  if (!boundary.empty()) out.Write(Compact(boundary, toStream));

  // A body that is base64 text already stays as it is; a binary one is
  // encoded on the way out and its header says so.
  bool encodeBody = false;
  const bool enclosed = EnclosesMessage(headers);
  if (!headers.empty()) {
    std::string text(headers);
    const std::size_t cte = FindNoCase(text, "Content-Transfer-Encoding:");
    if (cte != std::string::npos) {
      // The field's value decides, as readers take it: "binary" elsewhere
      // (a file name) is no encoding.
      const std::size_t after = cte + std::strlen("Content-Transfer-Encoding:");
      const std::size_t binary =
          TransferEncoding(text) == "binary" ? FindNoCase(text, "binary", after) : std::string::npos;
      if (binary != std::string::npos) {
        text.replace(binary, 6, "base64");
        encodeBody = true;
      }
    }
    out.Write(Compact(text, toStream));
  }

  STATUS result = NOERROR;
  if (part.dwFlags & MIME_PART_BODY_IN_DBOBJECT) {
    const std::string name = BodyAttachmentName(body);
    if (toStream) {
      STATUS status = NOERROR;
      if (encodeBody) {
        std::fflush(stream);
        status = Base64EncodeAttachment(note, nullptr, 0, name.c_str(), nullptr, stream, 1, nullptr);
        out.Wrote(true);
      } else {
        // Read whole, so the part's last byte is known and a line end
        // follows only a body that lacks one.
        BYTE* bytes = nullptr;
        DWORD size = 0;
        status = ReadAttachment(note, name.c_str(), &bytes, &size, 0);
        if (status == NOERROR) {
          const std::string_view text(reinterpret_cast<const char*>(bytes), size);
          out.Write(LfOnly(enclosed ? WithoutSeparatorLine(text) : text));
          std::free(bytes);
        }
      }
      if (status != NOERROR) {
        result = status == nnstatus::kNotFound ? nnstatus::kMissingArgument : status;
        AddInLogMessageText("%s: stored MIME parts: the body attachment '%s' could not be written; the part "
                            "body is empty",
                            status, Label(session), name.c_str());
      }
    } else if (session != nullptr) {
      session->CopyToCachedStuff(static_cast<DWORD>(name.size() + 1), kActOnTextCache, name.c_str(),
                                 encodeBody ? kCachedAttachmentBase64 : kCachedAttachment);
      out.Wrote(false);
    }
  } else if (encodeBody) {
    if (toStream) {
      Base64EncodeBuffer(nullptr, 0, body.data(), static_cast<DWORD>(body.size()), stream, 1, 1);
    } else if (session != nullptr && !body.empty()) {
      Base64EncodeToCache(session, body.data(), static_cast<DWORD>(body.size()), kActOnTextCache, 0, 1);
    }
    out.Wrote(true);
  } else {
    out.Write(Compact(enclosed ? WithoutSeparatorLine(body) : body, toStream));
  }
  if (!body.empty()) out.EndLine();

  if (counter != nullptr) ++*counter;
  if (wrapped) {
    out.EndLine();
    out.Write("--_alt1 " + digits + "_--" + L);
    ++*counter;
  }
  return result;
}
