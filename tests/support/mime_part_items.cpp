// Test kit: MIME part items and the Python message splitter.
#include "support/mime_part_items.h"

#include "support/datadir.h"
#include "support/run_program.h"

#include "nnotes/fileobject.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <cstring>

namespace nntest {
namespace {

// Builds MIME part items byte by byte and stores them in a note, and gets such parts from real
// messages through a Python script. MimePartValue lays out one part with the little-endian
// writers, and AppendMimePart checks its size and hands the bytes to NSFItemAppend; StoreMimeParts
// does this for a whole list. PythonMessageParts goes the other way round: it writes the specs to
// a temporary file, runs the script and turns its JSON into KitMimePart lists that StoreMimeParts
// can take. Binary fields cross that JSON as base64.
void PutWord(std::string* b, WORD w) {
  b->push_back(static_cast<char>(w & 0xFF));
  b->push_back(static_cast<char>(w >> 8));
}
void PutDword(std::string* b, DWORD d) {
  PutWord(b, static_cast<WORD>(d));
  PutWord(b, static_cast<WORD>(d >> 16));
}

// Collects six bits per character and emits a byte once eight are there. Characters outside the
// alphabet, '=' and line breaks included, are skipped, and leftover bits at the end are dropped:
// "TWE=" gives 'M' after two characters, 'a' after the third, and two unused bits remain.
std::string FromBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    std::size_t v = alphabet.find(c);
    if (v == std::string::npos) continue;
    bits = bits << 6 | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

} // namespace

std::string ToBase64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The BYTE cast keeps a char of 0x80 or more from being sign-extended over its neighbours. For
    // "Ma", v is 0x4D6100, which gives T, W, E and then '=' for the missing third byte.
    unsigned v = static_cast<BYTE>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<BYTE>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<BYTE>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
  }
  return out;
}

std::string MimePartValue(const KitMimePart& part) {
  std::string v;
  PutWord(&v, TYPE_MIME_PART);
  PutWord(&v, 2);  // version
  PutDword(&v, part.flags);
  v.push_back(static_cast<char>(part.type));
  v.push_back(0);
  // This count covers the three variable pieces but not the fixed header. It is cut to 16 bits
  // here without a check, so a caller that skips AppendMimePart must keep the sum in range itself.
  PutWord(&v, static_cast<WORD>(part.boundary.size() + part.headers.size() + part.body.size()));
  PutWord(&v, static_cast<WORD>(part.boundary.size()));
  PutWord(&v, static_cast<WORD>(part.headers.size()));
  PutWord(&v, 0);
  PutDword(&v, 0);
  return v + part.boundary + part.headers + part.body;
}

STATUS AppendMimePart(NOTEHANDLE note, const char* field, const KitMimePart& part) {
  // The part header counts its bytes in 16 bits: a larger part would be
  // stored with a wrapped count. Such a body belongs in an attachment, as
  // the router keeps it (BodyPart with inAttachment).
  if (part.boundary.size() + part.headers.size() + part.body.size() > 0xFFFF - ODS_MIME_PART_SIZE) {
    return nnstatus::kBufferTooSmall;
  }
  std::string value = MimePartValue(part);
  // The type word at the front of the value is skipped, because the type is passed as an argument
  // of its own.
  return NSFItemAppend(note, 0, field, static_cast<WORD>(std::strlen(field)), TYPE_MIME_PART, value.data() + 2,
                       static_cast<DWORD>(value.size() - 2));
}

KitMimePart BodyPart(const std::string& headers, const std::string& body, bool inAttachment) {
  KitMimePart part;
  part.flags = 0x02 | (inAttachment ? 0x04 : 0);
  part.headers = headers;
  part.body = body;
  return part;
}

std::vector<std::vector<KitMimePart>> PythonMessageParts(const nlohmann::json& specs, std::string* error) {
  std::vector<std::vector<KitMimePart>> messages;
  // Without Python the list is empty and error stays untouched, which lets a caller tell this from
  // a failed script.
  if (!HavePython()) return messages;
  TempDir dir;
  std::string path = dir.File("messages.json");
  WriteTextFile(path, specs.dump());
  ProgramResult run = RunProgram({"python3", NN_MIME_PARTS, path}, dir.path());
  if (run.status != 0) {
    if (error != nullptr) *error = run.err;
    return messages;
  }
  // With exceptions turned off, bad JSON yields a discarded value, which is no array and so ends
  // in the error below.
  nlohmann::json data = nlohmann::json::parse(run.out, nullptr, false);
  if (!data.is_array()) {
    if (error != nullptr) *error = "unreadable output: " + run.out.substr(0, 200);
    return messages;
  }
  for (const auto& message : data) {
    std::vector<KitMimePart> parts;
    for (const auto& p : message["parts"]) {
      KitMimePart part;
      part.type = static_cast<BYTE>(p["type"].get<int>());
      part.boundary = FromBase64(p["boundary"].get<std::string>());
      part.headers = FromBase64(p["headers"].get<std::string>());
      part.body = FromBase64(p["body"].get<std::string>());
      // Flags follow from what the part holds: boundary and headers give 0x03, a boundary alone
      // 0x01.
      part.flags = (part.boundary.empty() ? 0 : 0x01) | (part.headers.empty() ? 0 : 0x02);
      part.contentType = p["content_type"].get<std::string>();
      // hasText keeps a text part with empty content apart from a part that has no text at all.
      part.hasText = p.contains("text");
      if (part.hasText) part.text = p["text"].get<std::string>();
      if (p.contains("data")) part.data = FromBase64(p["data"].get<std::string>());
      if (p.contains("filename")) part.filename = p["filename"].get<std::string>();
      parts.push_back(part);
    }
    messages.push_back(parts);
  }
  return messages;
}

STATUS StoreMimeParts(NOTEHANDLE note, const char* field, const std::vector<KitMimePart>& parts) {
  for (const KitMimePart& part : parts) {
    // Parts are stored in list order; after a failure the ones already appended are not taken back
    // here.
    STATUS s = AppendMimePart(note, field, part);
    if (s != NOERROR) return s;
  }
  return NOERROR;
}

} // namespace nntest
