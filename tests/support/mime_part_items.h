// Test kit: MIME part items (data type 25) in a note, built by hand or from
// messages that Python's EmailMessage makes and tests/support/mime_parts.py
// splits into stored parts, with Python's decoded text of each text part.
#pragma once

#include "nnotes/global.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace nntest {

// One stored part.
struct KitMimePart {
  BYTE type = 2;          // 1 prolog, 2 body, 3 epilog
  DWORD flags = 0;        // 0x01 boundary, 0x02 headers, 0x04 body kept in an attachment
  std::string boundary;
  std::string headers;
  std::string body;
  std::string contentType;  // as Python names it ("" for an epilog)
  bool hasText = false;     // a text part: text holds Python's decoded content (UTF-8)
  std::string text;
  std::string data;         // a leaf part from Python: its content bytes, transfer-decoded
  std::string filename;     // the file name Python reads from its headers ("" none)
};

// The item value (type word, the 20-byte part header in canonical form,
// boundary, headers, body) of a part.
std::string MimePartValue(const KitMimePart& part);

// bytes in base64 (RFC 4648 alphabet, '=' padding, one line).
std::string ToBase64(const std::string& bytes);

// Appends the part as an item called field; a part too large for one item
// is refused with kBufferTooSmall (its body goes into an attachment).
STATUS AppendMimePart(NOTEHANDLE note, const char* field, const KitMimePart& part);
// A body part with headers (flags 0x02, plus 0x04 when inAttachment).
KitMimePart BodyPart(const std::string& headers, const std::string& body, bool inAttachment = false);

// Builds every message of specs (see mime_parts.py; a message as sent is
// {"raw_b64": ...}) with Python and splits it; one list of parts per message. Empty when Python cannot be run (the
// caller skips) or the script failed (error holds why).
std::vector<std::vector<KitMimePart>> PythonMessageParts(const nlohmann::json& specs, std::string* error);

// Appends every part in order; the first failing status.
STATUS StoreMimeParts(NOTEHANDLE note, const char* field, const std::vector<KitMimePart>& parts);

} // namespace nntest
