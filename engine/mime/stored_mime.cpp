// Stored MIME parts written back out as MIME text.
//
// Headers that name a binary transfer encoding are rewritten to base64 and
// their bodies encoded, since a text stream cannot carry raw bytes. Every
// boundary starts at a line start: a body that does not end with a line end
// gets one, so a closing boundary that follows it is seen by readers.
#include "mime/stored_mime.h"

#include "LSXLsiSession.h"
#include "codec/attachment_output.h"
#include "codec/base64.h"
#include "session/attachment_services.h"
#include "mime/item_text.h"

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
#include <string>
#include <string_view>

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

STATUS WriteAll(LSXLsiSession* session, NOTEHANDLE note, const char* itemName, FILE* stream) {
  if (note == NULLHANDLE || itemName == nullptr) return NOERROR;
  int counter = 0;
  STATUS first = NOERROR;
  ForEachInstance(note, itemName, [&](WORD type, const BYTE* value, DWORD length) {
    if (type != TYPE_MIME_PART) {
      AddInLogMessageText("%s: stored MIME parts: an item '%s' of data type %u is not a MIME part; passed over",
                          nnstatus::kGeneralFailure, Label(session), itemName, static_cast<unsigned>(type));
      return true;
    }
    STATUS status = WriteMimePart(session, note, value, length, &counter, stream);
    if (first == NOERROR) first = status;
    return true;
  });
  return first;
}

} // namespace

STATUS WriteMimePartsToCache(LSXLsiSession* session, NOTEHANDLE note, const char* itemName) {
  return WriteAll(session, note, itemName, nullptr);
}

STATUS WriteMimePartsToFile(LSXLsiSession* session, NOTEHANDLE note, const char* itemName, FILE* stream) {
  return WriteAll(session, note, itemName, stream);
}

STATUS WriteMimePart(LSXLsiSession* session, NOTEHANDLE note, const BYTE* value, DWORD length, int* counter,
                     FILE* stream) {
  if (value == nullptr || length < kTypeWord + ODS_MIME_PART_SIZE) {
    AddInLogMessageText("%s: stored MIME parts: a part of %lu bytes is too short for its record; passed over",
                        nnstatus::kGeneralFailure, Label(session), static_cast<unsigned long>(length));
    return NOERROR;
  }
  MIME_PART part{};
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
    return NOERROR;
  }
  const char* bytes = reinterpret_cast<const char*>(value + kTypeWord + ODS_MIME_PART_SIZE);
  const std::string_view boundary(bytes, boundaryLength);
  const std::string_view headers(bytes + part.wBoundaryLen, headerLength);
  const std::string_view body(bytes + part.wBoundaryLen + part.wHeadersLen,
                              part.wByteCount - part.wBoundaryLen - part.wHeadersLen);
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
      const std::size_t after = cte + std::strlen("Content-Transfer-Encoding:");
      const std::size_t binary = FindNoCase(text, "binary", after);
      if (FindNoCase(text, "base64", after) == std::string::npos && binary != std::string::npos) {
        text.replace(binary, 6, "base64");
        encodeBody = true;
      }
    }
    out.Write(Compact(text, toStream));
  }

  STATUS result = NOERROR;
  if (part.dwFlags & MIME_PART_BODY_IN_DBOBJECT) {
    std::string name(body.substr(0, strnlen(body.data(), body.size())));
    if (name.size() >= kLongName) name.resize(kLongNameCut);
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
