// Stored MIME parts: the bytes cut into up to three MIME part items of one
// note (the first two bytes say where; each piece is a part header, boundary,
// headers and body as stored), then every reader of a MIME body: the text
// body in three content types, the image parts and the inline attachments,
// and the writers of the parts as MIME text and as a JSON tree. The JSON
// tree must parse: its content array, put between brackets, is read by a
// strict JSON parser (content stays in its stored encoding, so bytes from
// 0x80 on are taken as letters of their string).
//
// Then the bytes after the first two read as an Internet message, stored
// as parts the way mail arrives (the router's reader), its JSON tree
// checked as above, written as MIME text and read back the same way: the engine's reader must find the same text
// bodies (text/html, text/plain) in both, but for line ends the writer adds
// after a last body. A message holding NUL or CR bytes is left out of this
// comparison: the text writer blanks the one and ends lines with LF alone.
// So is one that names a binary transfer encoding and holds bytes that are
// not UTF-8: the writer sends a binary body as base64, and the reader takes
// a binary body's bytes as they stand but writes a stray byte of any other
// body as a reference.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "item/mime_part_readers.h"
#include "mime/mime_output.h"
#include "mime/stored_mime.h"

#include "eml_reader.h"

#include "nnotes/nnotes.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

bool AppendPart(NOTEHANDLE note, const uint8_t* data, size_t size) {
  if (size > 0xFFF0) size = 0xFFF0;
  return NSFItemAppend(note, 0, "Body", 4, TYPE_MIME_PART, data, static_cast<DWORD>(size)) == NOERROR;
}

// What write puts into a stream, as text.
template <typename Write>
std::string Captured(Write write) {
  char* bytes = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&bytes, &size);
  if (stream == nullptr) std::abort();
  write(stream);
  std::fclose(stream);
  std::string text(bytes, size);
  std::free(bytes);
  return text;
}

// The JSON tree's content array: a list of objects, each naming its content
// type; a body part's object has its transfer encoding and content.
void CheckJsonTree(const std::string& objects) {
  std::string array = "[" + objects + "]";
  for (char& c : array) {
    if (static_cast<unsigned char>(c) >= 0x80) c = 'x';
  }
  const nlohmann::json tree = nlohmann::json::parse(array, nullptr, false);
  bool ok = tree.is_array();
  for (size_t i = 0; ok && i < tree.size(); ++i) {
    const nlohmann::json& part = tree[i];
    ok = part.is_object() && part.contains("contentType") && part["contentType"].is_string();
    if (ok && part.contains("content")) {
      ok = part["content"].is_string() && part.contains("contentTransferEncoding") &&
           part["contentTransferEncoding"].is_string();
    }
  }
  if (!ok) {
    std::fprintf(stderr, "the JSON tree does not read:\n%s\n", objects.c_str());
    std::abort();
  }
}

// The JSON tree's content array of the note's Body parts.
std::string JsonTreeOf(NOTEHANDLE note) {
  return Captured([&](FILE* stream) {
    MimeOutput out;
    out.Session = nnfuzz::Session();
    out.Stream = stream;
    out.LineEnd = "\n";
    WriteMimePartsAsJson(nnfuzz::Session(), note, "Body", &out);
  });
}

// A new note holding the message's parts as the router stores them; null
// when the message does not read or store.
NOTEHANDLE StoredMessage(const std::string& text) {
  nrouter::EmlMessage message;
  std::string why;
  if (!nrouter::ReadEml(text, &message, &why)) return NULLHANDLE;
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return NULLHANDLE;
  STATUS status = NOERROR;
  try {
    status = nrouter::StoreEmlItems(message, note);
  } catch (...) {
    status = nnstatus::kGeneralFailure;
  }
  if (status == NOERROR) return note;
  NSFNoteClose(note);
  return NULLHANDLE;
}

// The text body of the content type the engine's reader finds: its status
// and text, less the line ends (zero bytes once decoded) and blanks at its
// end.
std::pair<STATUS, std::string> TextBody(NOTEHANDLE note, const char* type) {
  char* text = nullptr;
  DWORD length = 0;
  const STATUS status = ReadMimeTextBody(note, "Body", type, &text, &length, nullptr);
  std::string body;
  if (status == NOERROR && text != nullptr) body.assign(text, length);
  std::free(text);
  while (!body.empty() && (body.back() == '\0' || body.back() == ' ' || body.back() == '\n')) body.pop_back();
  return {status, body};
}

// Whether every byte belongs to a whole UTF-8 sequence (overlong forms and
// surrogates aside: the reader's byte rule takes those as UTF-8 too).
bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const std::size_t more = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2
                           : b >= 0xF0 && b <= 0xF4 ? 3 : 4;
    if (more == 4 || i + more >= text.size()) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

bool NamesBinary(const std::string& message) {
  std::string lower(message);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("binary") != std::string::npos;
}

void CheckReadBack(const std::string& message) {
  if (message.find_first_of(std::string("\0\r", 2)) != std::string::npos) return;
  if (NamesBinary(message) && !IsUtf8(message)) return;
  NOTEHANDLE original = StoredMessage(message);
  if (original == NULLHANDLE) return;
  CheckJsonTree(JsonTreeOf(original));
  STATUS written = NOERROR;
  const std::string text = Captured([&](FILE* stream) {
    written = WriteMimePartsToFile(nnfuzz::Session(), original, "Body", stream);
  });
  NOTEHANDLE again = written == NOERROR ? StoredMessage(text) : NULLHANDLE;
  if (again == NULLHANDLE) {
    std::fprintf(stderr, "the written MIME (status %u) does not read back:\n%s\n", written, text.c_str());
    std::abort();
  }
  for (const char* type : {"text/html", "text/plain"}) {
    const auto before = TextBody(original, type);
    const auto after = TextBody(again, type);
    if (before != after) {
      std::fprintf(stderr, "%s reads back as status %u, %zu bytes (stored: status %u, %zu bytes):\n%s\n", type,
                   after.first, after.second.size(), before.first, before.second.size(), text.c_str());
      std::abort();
    }
  }
  NSFNoteClose(again);
  NSFNoteClose(original);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size < 2) return 0;
  const size_t rest = size - 2;
  size_t cut1 = rest * data[0] / 255, cut2 = rest * data[1] / 255;
  if (cut1 > cut2) std::swap(cut1, cut2);
  const uint8_t* body = data + 2;
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  bool ok = AppendPart(note, body, cut1);
  if (ok && cut2 > cut1) ok = AppendPart(note, body + cut1, cut2 - cut1);
  if (ok && rest > cut2) ok = AppendPart(note, body + cut2, rest - cut2);
  if (ok) {
    for (const char* type : {"text/html", "text/plain", ""}) {
      char* text = nullptr;
      DWORD length = 0;
      int plain = 0;
      ReadMimeTextBody(note, "Body", type, &text, &length, &plain);
      std::free(text);
    }
    STATUS status = NOERROR;
    FreeMimeImageEntries(CollectMimeImageParts(note, "Body", &status, nnfuzz::Session()));
    DetachInlineMimeParts(note, "Body", nnfuzz::Session());
    WriteMimePartsToFile(nnfuzz::Session(), note, "Body", nnfuzz::Sink());
    CheckJsonTree(JsonTreeOf(note));
  }
  NSFNoteClose(note);
  CheckReadBack(std::string(reinterpret_cast<const char*>(body), rest));
  return 0;
}
