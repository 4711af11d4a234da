// The pieces of one MIME part item and the header readers that the MIME
// part readers and the message tree share (engine/item only; defined in
// mime_part_readers.cpp). See mime_part_readers.h for the stored layout of
// a part item.
#pragma once

#include "nnotes/fileobject.h"
#include "nnotes/global.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace mimepart {

// One part item's pieces, checked against the value.
struct PartView {
  DWORD Flags = 0;
  BYTE Type = 0;
  std::string_view Boundary;  // the delimiter line(s) stored before the part
  std::string_view Headers;
  std::string_view Body;
  DWORD BodyBound = 0;  // value bytes after the type word, part header, boundary and headers
  // The body's last line end belongs to the delimiter after it (RFC 2046
  // 5.1.1), not to its content.
  bool EndsAtDelimiter = false;
  // The part item it is read from (0-based, in field order); parts read
  // out of one item (a multipart body kept whole) share it.
  std::size_t Item = 0;
  bool HasHeaders() const { return (Flags & MIME_PART_HAS_HEADERS) != 0 && Headers.size() > 3; }
  bool InAttachment() const { return (Flags & MIME_PART_BODY_IN_DBOBJECT) != 0; }
};

// Reads the value of a part item into part; false (logged) when the value
// is too short or its lengths or part type do not hold.
bool ReadPart(const BYTE* value, DWORD length, PartView* part);

// One item value of a field: its data type and bytes (type word first).
struct ItemValue {
  WORD Type;
  std::string Bytes;
};

// Position of needle in text from `from` on, without regard to case.
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from = 0);

// The value of a part's first Content-Type field that names a media type
// (a sender's later field mends a broken first one, never a usable one);
// empty when none does.
std::string_view ContentTypeValue(std::string_view headers);

// A part's media type: that of its Content-Type value. A part without one
// (no field at all, "text" with no subtype, a value that does not parse)
// has the default of its place: text/plain (RFC 2045 5.2), message/rfc822
// in a multipart/digest (RFC 2046 5.1.5).
std::string PartMediaType(std::string_view headers, const char* absent = "text/plain");

enum class Encoding { kPlain, kQuotedPrintable, kBase64, kBinary };

// The transfer encoding named in the Content-Transfer-Encoding field.
Encoding TransferEncoding(std::string_view headers);

std::string DecodeBase64Text(std::string_view body);

// The attachment name a body kept in an attachment gives, or "" when the
// body is no name (it holds '<').
std::string BodyAttachmentName(const PartView& part);

}  // namespace mimepart
