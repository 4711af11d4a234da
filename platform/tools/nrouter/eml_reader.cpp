// Reading an Internet message into the items and MIME parts of a mail note
// (rules in eml_reader.h).
#include "eml_reader.h"

#include "../ndb/ndb_util.h"

#include "nnotes/mime_field.h"
#include "nnotes/mime_words.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

namespace nrouter {
namespace {

// Largest body kept inside one part item; larger ones go to an attachment.
constexpr std::size_t kMaxPartBody = 60000;
// Longest text item value written, in LMBCS bytes. A longer header is
// refused by name, never stored cut.
constexpr std::size_t kMaxItemText = 60000;
// Boundary, header and body bytes one part item holds.
constexpr std::size_t kPartRoom = 0xFFFF - ODS_MIME_PART_SIZE;
// Room a part keeps for the attachment name its body may become.
constexpr std::size_t kBodyNameRoom = 32;
// Longest entry of an address list item (SendTo, CopyTo, BlindCopyTo), in
// LMBCS bytes.
constexpr std::size_t kMaxListEntry = 255 * 4;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Base64 as mail readers take it: characters outside the alphabet are
// passed over and a "=" ends the group it pads (the bits of a partial
// group are dropped). The count of characters passed over goes to *stray.
std::string DecodeBase64Leniently(const std::string& text, std::size_t* stray) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  int value[256];
  std::fill(std::begin(value), std::end(value), -1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t n = 0;
  unsigned acc = 0;
  int bits = 0;
  *stray = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Between groups, four alphabet characters are three bytes at once: the
    // body of every line a mailer writes.
    if (bits == 0 && end - p >= 4) {
      const int a = value[p[0]], b = value[p[1]], c = value[p[2]], d = value[p[3]];
      if ((a | b | c | d) >= 0) {
        const unsigned v = static_cast<unsigned>(a) << 18 | static_cast<unsigned>(b) << 12 |
                           static_cast<unsigned>(c) << 6 | static_cast<unsigned>(d);
        out[n++] = static_cast<char>(v >> 16);
        out[n++] = static_cast<char>((v >> 8) & 0xFF);
        out[n++] = static_cast<char>(v & 0xFF);
        p += 4;
        continue;
      }
    }
    const unsigned char c = *p++;
    if (c == '=') {
      bits = 0;
      acc = 0;
      continue;
    }
    if (value[c] < 0) {
      if (c != '\r' && c != '\n' && c != ' ' && c != '\t') ++*stray;
      continue;
    }
    acc = ((acc << 6) | static_cast<unsigned>(value[c])) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[n++] = static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  out.resize(n);
  return out;
}

// Quoted-printable body text: "=XX" is its byte, a soft break ("=" before
// the line end) vanishes, everything else stays as it stands.
std::string DecodeQuotedPrintable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] != '=') {
      out.push_back(text[i]);
    } else if (n - i > 2 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (n - i > 2 && text[i + 1] == '\r' && text[i + 2] == '\n') {
      i += 2;
    } else if (n - i > 1 && text[i + 1] == '\n') {
      i += 1;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string Blanked(std::string s) {
  for (char& c : s) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return s;
}

std::string ToLmbcs(const std::string& utf8) { return nn::Utf8ToLmbcs(Blanked(utf8)); }

const EmlHeader* Find(const std::vector<EmlHeader>& headers, const char* name) {
  for (const EmlHeader& h : headers) {
    if (strcasecmp(h.name.c_str(), name) == 0) return &h;
  }
  return nullptr;
}

// The "type/subtype" of a Content-Type value in lower case, or "" when the
// value names none (no subtype, blanks or separators inside).
std::string MediaType(const std::string& value) {
  std::string type = Lower(Trim(value.substr(0, value.find(';'))));
  std::size_t slash = type.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == type.size()) return {};
  for (std::size_t i = 0; i < type.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(type[i]);
    if (i != slash && (c <= 0x20 || c >= 0x7F || std::strchr("()<>@,;:\\\"/[]?=", c) != nullptr)) return {};
  }
  return type;
}

// The boundary of a Content-Type value, trailing blanks cut (as mail
// readers take it); "" when the value is no multipart type or has none.
std::string MultipartBoundary(const std::string& value) {
  if (MediaType(value).compare(0, 10, "multipart/") != 0) return {};
  std::string boundary = nn::MimeParameter(value, "boundary");
  while (!boundary.empty() && (boundary.back() == ' ' || boundary.back() == '\t')) boundary.pop_back();
  return boundary;
}

// The Content-Type field that describes an entity: the first that names a
// media type (and, for a multipart type, its boundary); a sender's second
// field mends a first one that is broken. Null when none does.
const EmlHeader* UsableContentType(const std::vector<EmlHeader>& headers) {
  for (const EmlHeader& h : headers) {
    if (strcasecmp(h.name.c_str(), "Content-Type") != 0 || MediaType(h.value).empty()) continue;
    if (MediaType(h.value).compare(0, 10, "multipart/") == 0 && MultipartBoundary(h.value).empty()) continue;
    return &h;
  }
  return nullptr;
}

// Whether a line (without its line end) opens a header field: a name of
// printable characters other than the colon (blanks may stand before the
// colon), then the colon.
bool IsFieldLine(const std::string& bare) {
  std::size_t colon = bare.find(':');
  if (colon == std::string::npos) return false;
  std::size_t end = colon;
  while (end > 0 && (bare[end - 1] == ' ' || bare[end - 1] == '\t')) --end;
  if (end == 0) return false;
  for (std::size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(bare[i]);
    if (c < 33 || c > 126) return false;
  }
  return true;
}

// Whether a line from text[pos] on is empty (or holds a CR only).
bool HasBlankLine(const std::string& text, std::size_t pos) {
  for (std::size_t at = pos; at < text.size();) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string::npos) return false;
    if (eol == at || (eol == at + 1 && text[at] == '\r')) return true;
    at = eol + 1;
  }
  return false;
}

// Reads a header block at text[pos]: the headers and the offset where the
// body starts (after the blank line that ends the block, or the end of the
// text when no blank line comes). Header bytes stay as written, NULs and
// 8-bit bytes included.
//
// A line that opens no field is handled as a receiving MTA does, never
// refused. In a message's own block (notes given) it starts the body when
// no blank line follows it; otherwise it becomes a fold of the header
// before it (a blank put in front, so the header written back stays well
// formed), or is dropped when no header comes before it; each such line
// leaves a note. In a part's block it is kept as written in the
// header before it, and where it is the part's first line the part has no
// headers and its body starts there (as mail readers take it).
void ReadHeaderBlock(const std::string& text, std::size_t pos, std::vector<EmlHeader>* headers,
                     std::size_t* bodyStart, std::vector<std::string>* notes) {
  int number = 0;
  while (pos < text.size()) {
    ++number;
    std::size_t eol = text.find('\n', pos);
    std::size_t next = eol == std::string::npos ? text.size() : eol + 1;
    std::string line = text.substr(pos, next - pos);
    std::string bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
    if (bare.empty()) {
      *bodyStart = next;
      return;
    }
    bool fold = bare[0] == ' ' || bare[0] == '\t';
    if (notes != nullptr && !fold && !IsFieldLine(bare) && !HasBlankLine(text, pos)) {
      // No blank line ends the block: the body starts here, as mail
      // readers take it.
      notes->push_back("header line " + std::to_string(number) +
                       " is no header field and no blank line follows: the body starts there");
      *bodyStart = pos;
      return;
    }
    if (!fold && IsFieldLine(bare)) {
      std::size_t colon = bare.find(':');
      EmlHeader h;
      h.name = Trim(bare.substr(0, colon));
      h.value = bare.substr(colon + 1);
      h.raw = line;
      headers->push_back(h);
    } else if (headers->empty()) {
      if (notes == nullptr) {
        *bodyStart = pos;
        return;
      }
      notes->push_back("header line " + std::to_string(number) + " is no header field and was dropped");
    } else if (fold || notes == nullptr) {
      headers->back().value += bare;
      headers->back().raw += line;
    } else {
      headers->back().value += " " + bare;
      headers->back().raw += " " + line;
      notes->push_back("header line " + std::to_string(number) + " has no colon and was kept as part of " +
                       headers->back().name);
    }
    pos = next;
  }
  *bodyStart = text.size();
}

// The first word of a part's Content-Transfer-Encoding field in lower case
// ("" without one), the field found as every reader of the stored parts
// finds it (nn::FindMimeField).
std::string TransferEncoding(const std::string& headers) {
  nn::MimeFieldSpan field;
  if (!nn::FindMimeField(headers, "Content-Transfer-Encoding", &field)) return {};
  const std::string value = Trim(Blanked(headers.substr(field.Colon + 1, field.End - field.Colon - 1)));
  return Lower(value.substr(0, value.find_first_of("; \t")));
}

// Whether a part's Content-Transfer-Encoding field names the encoding.
bool EncodingIs(const std::string& headers, const char* encoding) { return TransferEncoding(headers) == encoding; }

// Offsets of the delimiter lines "--B" (and "--B--") at line starts.
struct Delimiter {
  std::size_t start;  // of the line
  std::size_t next;   // after its line end
  bool closing;
};

std::vector<Delimiter> FindDelimiters(const std::string& text, std::size_t from, std::size_t to,
                                      const std::string& boundary) {
  std::vector<Delimiter> out;
  std::string dash = "--" + boundary;
  std::size_t pos = from;
  while (pos < to) {
    std::size_t eol = text.find('\n', pos);
    std::size_t next = eol == std::string::npos || eol >= to ? to : eol + 1;
    if (text.compare(pos, dash.size(), dash) == 0) {
      std::string rest = text.substr(pos + dash.size(), next - pos - dash.size());
      bool closing = rest.compare(0, 2, "--") == 0;
      std::string tail = Trim(closing ? rest.substr(2) : rest);
      if (tail.empty()) {
        out.push_back({pos, next, closing});
        if (closing) break;
      }
    }
    pos = next;
  }
  return out;
}

void SplitEntity(const std::string& text, std::size_t from, std::size_t to, const std::string& boundaryBytes,
                 bool topLevel, std::vector<EmlPart>* parts);

// The children of a multipart entity whose body is text[from, to).
void SplitChildren(const std::string& text, std::size_t from, std::size_t to, const std::string& boundary,
                   std::vector<EmlPart>* parts, std::string* preamble) {
  std::vector<Delimiter> delims = FindDelimiters(text, from, to, boundary);
  std::size_t first = delims.empty() ? to : delims[0].start;
  *preamble = text.substr(from, first - from);
  std::string carried;  // the line end a binary body hands on to the delimiter after it
  for (std::size_t i = 0; i < delims.size(); ++i) {
    const Delimiter& d = delims[i];
    std::string bytes = carried + text.substr(d.start, d.next - d.start);
    carried.clear();
    if (d.closing) {
      EmlPart epilog;
      epilog.type = 3;
      epilog.flags = MIME_PART_HAS_BOUNDARY;
      epilog.boundary = bytes;
      epilog.body = text.substr(d.next, to - d.next);
      parts->push_back(epilog);
      return;
    }
    std::size_t end = i + 1 < delims.size() ? delims[i + 1].start : to;
    SplitEntity(text, d.next, end, bytes, false, parts);
    // The line end before a delimiter is the delimiter's (RFC 2046 5.1.1):
    // a binary body hands it on, so that its bytes are the part's own; any
    // other keeps it as written, marked, so that an attachment that takes
    // the body holds the content alone.
    EmlPart& last = parts->back();
    if (i + 1 < delims.size() && last.type == 2) {
      std::size_t n = last.body.size();
      std::size_t cut = n >= 2 && last.body.compare(n - 2, 2, "\r\n") == 0 ? 2
                        : n >= 1 && last.body[n - 1] == '\n'               ? 1
                                                                           : 0;
      if (EncodingIs(last.headers, "binary")) {
        carried = last.body.substr(n - cut);
        last.body.resize(n - cut);
      } else {
        last.delimiterLineEnd = cut;
      }
    }
  }
}

void SplitEntity(const std::string& text, std::size_t from, std::size_t to, const std::string& boundaryBytes,
                 bool topLevel, std::vector<EmlPart>* parts) {
  std::vector<EmlHeader> headers;
  std::size_t bodyStart = to;
  std::string region = text.substr(from, to - from);
  ReadHeaderBlock(region, 0, &headers, &bodyStart, nullptr);
  EmlPart part;
  part.boundary = boundaryBytes;
  part.headers = region.substr(0, bodyStart);
  part.flags = (boundaryBytes.empty() ? 0 : MIME_PART_HAS_BOUNDARY) | (part.headers.empty() ? 0 : MIME_PART_HAS_HEADERS);
  const EmlHeader* type = UsableContentType(headers);
  // The boundary as given, quoted or not, legal or not.
  std::string boundary = type ? MultipartBoundary(type->value) : std::string();
  bool multipart = !boundary.empty();
  (void)topLevel;
  if (!multipart) {
    part.type = 2;
    part.body = region.substr(bodyStart);
    parts->push_back(part);
    return;
  }
  part.type = 1;
  std::size_t index = parts->size();
  parts->push_back(part);
  std::string preamble;
  SplitChildren(text, from + bodyStart, to, boundary, parts, &preamble);
  (*parts)[index].body = preamble;
}

// The address list entries of the header (To, Cc, Bcc), decoded (UTF-8).
std::vector<std::string> AddressEntries(const std::vector<EmlHeader>& headers, const char* name) {
  std::vector<std::string> entries;
  for (const EmlHeader& h : headers) {
    if (strcasecmp(h.name.c_str(), name) != 0) continue;
    for (const std::string& e : SplitAddressList(h.value)) entries.push_back(nn::DecodeMimeWords(e));
  }
  return entries;
}

// Adds a text-list item of address entries (UTF-8), each fitted into an
// entry (ReadEml refuses a message whose address does not fit). Display
// text that is blanks alone where it is cut is left out.
STATUS AppendList(NOTEHANDLE note, const char* name, const std::vector<std::string>& entries) {
  std::vector<std::string> lmbcs;
  for (const std::string& e : entries) {
    const std::string entry = ToLmbcs(e);
    std::string fitted = FitAddressEntry(entry, kMaxListEntry);
    if (!fitted.empty()) lmbcs.push_back(std::move(fitted));
    else if (HasAddress(entry)) return nnstatus::kBufferTooSmall;
  }
  if (lmbcs.empty()) return NOERROR;
  std::vector<BYTE> value;
  if (!nn::EncodeTextList(lmbcs, &value)) return nnstatus::kListFull;
  return NSFItemAppend(note, ITEM_SUMMARY, name, static_cast<WORD>(std::strlen(name)), TYPE_TEXT_LIST, value.data(),
                       value.size());
}

STATUS AppendText(NOTEHANDLE note, const char* name, const std::string& utf8) {
  std::string text = ToLmbcs(utf8);
  // ReadEml refuses such a message; a value is never stored cut.
  if (text.size() > kMaxItemText) return nnstatus::kBufferTooSmall;
  return NSFItemAppend(note, ITEM_SUMMARY, name, static_cast<WORD>(std::strlen(name)), TYPE_TEXT, text.data(),
                       text.size());
}

// The file name a part's sender gave it: the Content-Disposition filename,
// else the Content-Type name, encoded words decoded, its last path
// component; "" when it gives none.
std::string SenderFileName(const std::string& headers) {
  std::vector<EmlHeader> fields;
  std::size_t end = 0;
  ReadHeaderBlock(headers, 0, &fields, &end, nullptr);
  std::string name;
  if (const EmlHeader* disposition = Find(fields, "Content-Disposition")) {
    name = nn::MimeParameter(disposition->value, "filename");
  }
  const EmlHeader* type = UsableContentType(fields);
  if (name.empty() && type != nullptr) name = nn::MimeParameter(type->value, "name");
  name = nn::DecodeMimeWords(name);
  const std::size_t slash = name.find_last_of("/\\");
  return Trim(slash == std::string::npos ? name : name.substr(slash + 1));
}

// The attachment a part body too large for its item is kept in: named as
// its sender named the file, so that every reader of the note's
// attachments shows that name; "mimepartN.dat" when the part names none
// that the readers of stored parts take back as it stands (printable
// ASCII without '<', at most 63 bytes) or the note holds that name already.
std::string BodyAttachmentName(NOTEHANDLE note, const EmlPart& part, int index) {
  constexpr std::size_t kMaxBodyName = 63;
  const std::string given = SenderFileName(part.headers);
  const bool plain = std::all_of(given.begin(), given.end(),
                                 [](char c) { return c >= 0x20 && c < 0x7F && c != '<'; });
  const bool usable = plain && given.find_first_not_of(". ") != std::string::npos &&
                      given.size() <= kMaxBodyName &&
                      part.boundary.size() + part.headers.size() + given.size() <= kPartRoom;
  if (usable && nn::FindAttachment(note, given.c_str(), nullptr, nullptr) != NOERROR) return given;
  return "mimepart" + std::to_string(index) + ".dat";
}

STATUS AppendPart(NOTEHANDLE note, const EmlPart& in, int index) {
  EmlPart part = in;
  const std::size_t total = part.boundary.size() + part.headers.size() + part.body.size();
  if (part.body.size() > kMaxPartBody || total > kPartRoom) {
    // The attachment keeps the body's content decoded, without the
    // delimiter's line end; the part's label says how it travels again.
    part.body.resize(part.body.size() - part.delimiterLineEnd);
    std::string bytes = part.body;
    const std::string encoding = TransferEncoding(part.headers);
    if (encoding == "base64") {
      std::size_t stray = 0;
      bytes = DecodeBase64Leniently(part.body, &stray);
      if (stray != 0) {
        AddInLogMessageText("nrouter: MIME part %d: %lu characters outside base64 were passed over", NOERROR, index,
                            static_cast<unsigned long>(stray));
      }
    } else if (encoding == "quoted-printable") {
      bytes = DecodeQuotedPrintable(part.body);
    }
    const std::string name = BodyAttachmentName(note, part, index);
    STATUS s = NSFNoteAttachMemory(note, name.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()));
    if (s != NOERROR) return s;
    part.body = name;
    part.flags |= MIME_PART_BODY_IN_DBOBJECT;
  }
  const std::size_t stored = part.boundary.size() + part.headers.size() + part.body.size();
  if (stored > kPartRoom) return nnstatus::kBufferTooSmall;
  MIME_PART rec{};
  rec.wVersion = 2;
  rec.dwFlags = part.flags;
  rec.cPartType = part.type;
  rec.wByteCount = static_cast<WORD>(stored);
  rec.wBoundaryLen = static_cast<WORD>(part.boundary.size());
  rec.wHeadersLen = static_cast<WORD>(part.headers.size());
  std::vector<BYTE> value(ODS_MIME_PART_SIZE);
  void* dst = value.data();
  ODSWriteMemory(&dst, _MIME_PART, &rec, 1);
  value.insert(value.end(), part.boundary.begin(), part.boundary.end());
  value.insert(value.end(), part.headers.begin(), part.headers.end());
  value.insert(value.end(), part.body.begin(), part.body.end());
  return NSFItemAppend(note, ITEM_SIGN | ITEM_SEAL, "Body", 4, TYPE_MIME_PART, value.data(), value.size());
}

// The headers that become text items, and the text each is stored as.
bool IsItemHeader(const std::string& lowerName) {
  static const char* kNames[] = {"from", "subject", "message-id", "received", "mime-version", "x-priority"};
  return std::find(std::begin(kNames), std::end(kNames), lowerName) != std::end(kNames);
}
std::string ItemValue(const EmlHeader& h) {
  const std::string name = Lower(h.name);
  return name == "from" || name == "subject" ? nn::DecodeMimeWords(h.value) : Trim(h.value);
}

// Why the message cannot be stored whole, or "": a header longer than an
// item holds, or a part whose header lines alone overfill its item. Either
// would otherwise be cut or fail deep in the store without a name.
std::string WhyNotWhole(const EmlMessage& m) {
  for (const EmlHeader& h : m.headers) {
    if (!IsItemHeader(Lower(h.name))) continue;
    const std::size_t size = ToLmbcs(ItemValue(h)).size();
    if (size > kMaxItemText) {
      return "the " + h.name + " header is " + std::to_string(size) + " bytes, more than the " +
             std::to_string(kMaxItemText) + " an item holds; the message is not stored";
    }
  }
  // An address the router could not take would lose its recipient.
  for (const char* list : {"To", "Cc", "Bcc"}) {
    const std::vector<std::string> entries = AddressEntries(m.headers, list);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string lmbcs = ToLmbcs(entries[i]);
      if (!HasAddress(lmbcs) || !FitAddressEntry(lmbcs, MAXRECIPIENTNAME).empty()) continue;
      return "entry " + std::to_string(i + 1) + " of the " + list + " header is " + std::to_string(lmbcs.size()) +
             " bytes with an address longer than the " + std::to_string(MAXRECIPIENTNAME) +
             " a recipient name holds; the message is not stored";
    }
  }
  for (std::size_t i = 0; i < m.parts.size(); ++i) {
    const EmlPart& part = m.parts[i];
    const std::size_t fixed = part.boundary.size() + part.headers.size();
    if (fixed + kBodyNameRoom <= kPartRoom) continue;
    std::vector<EmlHeader> fields;
    std::size_t end = 0;
    ReadHeaderBlock(part.headers, 0, &fields, &end, nullptr);
    const auto longest = std::max_element(fields.begin(), fields.end(), [](const EmlHeader& a, const EmlHeader& b) {
      return a.raw.size() < b.raw.size();
    });
    std::string why = "MIME part " + std::to_string(i + 1) + " has " + std::to_string(fixed) +
                      " bytes of header lines, more than the " + std::to_string(kPartRoom - kBodyNameRoom) +
                      " a part item holds";
    if (longest != fields.end()) {
      why += " (its " + longest->name + " header is " + std::to_string(longest->raw.size()) + " bytes)";
    }
    return why + "; the message is not stored";
  }
  return {};
}

// The bytes of a display name kept within room: cut on a character
// boundary, never between a backslash and the character it quotes (in a
// quoted name), and without the blanks before the cut.
std::size_t DisplayNameCut(const std::string& name, std::size_t room, bool quoted) {
  std::size_t keep = 0;
  bool quoting = false;
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t n = nn::LmbcsCharLength(reinterpret_cast<const BYTE*>(name.data()) + pos, name.size() - pos);
    if (n == 0 || pos + n > room) break;
    const bool blank = n == 1 && (name[pos] == ' ' || name[pos] == '\t');
    const bool backslash = n == 1 && name[pos] == '\\';
    pos += n;
    if (quoted && !quoting && backslash) {
      quoting = true;
      continue;
    }
    quoting = false;
    if (!blank) keep = pos;
  }
  return keep;
}

} // namespace

bool HasAddress(const std::string& entry) {
  const std::size_t open = entry.rfind('<');
  const bool angle = open != std::string::npos && entry.find('>', open) != std::string::npos;
  return angle || entry.find('@') != std::string::npos;
}

std::string FitAddressEntry(const std::string& entry, std::size_t max) {
  if (entry.size() <= max) return entry;
  // Without an address the entry is display text (a group's name, words a
  // sender put there): it names no recipient, so a cut loses nothing.
  if (!HasAddress(entry)) return entry.substr(0, DisplayNameCut(entry, max, false));
  const std::size_t open = entry.rfind('<');
  const std::size_t close = open == std::string::npos ? std::string::npos : entry.find('>', open);
  if (close == std::string::npos || close + 1 - open > max) return {};
  const std::string address = entry.substr(open, close + 1 - open);
  std::string name = Trim(entry.substr(0, open));
  const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
  if (quoted) name = name.substr(1, name.size() - 2);
  // The quotes and the blank before the address.
  const std::size_t frame = address.size() + (quoted ? 3 : 1);
  const std::size_t keep = DisplayNameCut(name, max > frame ? max - frame : 0, quoted);
  if (keep == 0) return address;
  name.resize(keep);
  return quoted ? "\"" + name + "\" " + address : name + " " + address;
}

std::vector<std::string> SplitAddressList(const std::string& value) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  int angle = 0;
  int comment = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quoted) {
      current += c;
      if (c == '\\' && i + 1 < value.size()) current += value[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '<') ++angle;
    else if (c == '>' && angle > 0) --angle;
    else if (c == '(') ++comment;
    else if (c == ')' && comment > 0) --comment;
    if (c == ',' && angle == 0 && comment == 0) {
      std::string t = Trim(current);
      if (!t.empty()) out.push_back(t);
      current.clear();
      continue;
    }
    current += c;
  }
  std::string t = Trim(current);
  if (!t.empty()) out.push_back(t);
  return out;
}

bool ParseMailDate(const std::string& raw, long long* seconds) {
  std::string v = Trim(raw);
  std::size_t comma = v.find(',');
  if (comma != std::string::npos) v = Trim(v.substr(comma + 1));
  char month[8] = "";
  int day = 0, year = 0, hh = 0, mm = 0, ss = 0;
  char zone[16] = "";
  int n = std::sscanf(v.c_str(), "%d %3s %d %d:%d:%d %15s", &day, month, &year, &hh, &mm, &ss, zone);
  if (n < 6) {
    ss = 0;
    zone[0] = '\0';
    n = std::sscanf(v.c_str(), "%d %3s %d %d:%d %15s", &day, month, &year, &hh, &mm, zone);
    if (n < 5) return false;
  }
  static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
  int mon = -1;
  for (int i = 0; i < 12; ++i) {
    if (Lower(month) == kMonths[i]) mon = i;
  }
  if (mon < 0 || day < 1 || day > 31 || hh > 23 || mm > 59 || ss > 60) return false;
  if (year < 50) year += 2000;
  else if (year < 100) year += 1900;
  int offset = 0;  // minutes east of UTC
  std::string z = zone;
  if (!z.empty() && (z[0] == '+' || z[0] == '-') && z.size() >= 5 && std::isdigit(static_cast<unsigned char>(z[1]))) {
    int hhmm = std::atoi(z.substr(1, 4).c_str());
    offset = (hhmm / 100) * 60 + hhmm % 100;
    if (z[0] == '-') offset = -offset;
  } else {
    static const struct { const char* name; int hours; } kZones[] = {
        {"ut", 0}, {"gmt", 0}, {"z", 0}, {"est", -5}, {"edt", -4}, {"cst", -6},
        {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
    for (const auto& zz : kZones) {
      if (Lower(z) == zz.name) offset = zz.hours * 60;
    }
  }
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = mon;
  t.tm_mday = day;
  t.tm_hour = hh;
  t.tm_min = mm;
  t.tm_sec = ss;
  long long utc = static_cast<long long>(timegm(&t));
  *seconds = utc - offset * 60LL;
  return true;
}

bool ReadEml(const std::string& input, EmlMessage* out, std::string* why) {
  // A leading mbox separator ("From sender date") is no header.
  std::size_t start = 0;
  if (input.compare(0, 5, "From ") == 0) {
    std::size_t eol = input.find('\n');
    start = eol == std::string::npos ? input.size() : eol + 1;
  }
  const std::string text = input.substr(start);
  std::vector<EmlHeader> headers;
  std::size_t bodyStart = 0;
  out->notes.clear();
  ReadHeaderBlock(text, 0, &headers, &bodyStart, &out->notes);
  if (headers.empty()) {
    *why = "no message: no header line (\"Name: value\") before the first blank line";
    return false;
  }
  // Address lists and the date become items of their own kind.
  static const char* kOtherItemHeaders[] = {"to", "cc", "bcc", "date"};
  static const char* kDropped[] = {"sender", "x-notes-item", "x-mimetrack", "x-mimeole", "delivery-date"};
  std::string kept;
  std::string lineEnd = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  for (const EmlHeader& h : headers) {
    std::string name = Lower(h.name);
    bool item = IsItemHeader(name) || std::find(std::begin(kOtherItemHeaders), std::end(kOtherItemHeaders), name) !=
                                          std::end(kOtherItemHeaders);
    bool dropped = std::find(std::begin(kDropped), std::end(kDropped), name) != std::end(kDropped);
    if (item || dropped) continue;
    kept += h.raw;
    // The last line of a message without a body may lack its line end.
    if (kept.back() != '\n') kept += lineEnd;
  }
  // A message without any Content-Type is text/plain in US-ASCII (RFC 2045
  // 5.2): its part says so, so that every reader of the stored parts takes
  // the body as the text part it is.
  if (Find(headers, "Content-Type") == nullptr) kept += "Content-Type: text/plain; charset=us-ascii" + lineEnd;
  out->headers = headers;
  // The first part holds the kept header lines, then the body as written.
  std::string entity = kept + lineEnd + text.substr(bodyStart);
  out->parts.clear();
  SplitEntity(entity, 0, entity.size(), "", true, &out->parts);
  *why = WhyNotWhole(*out);
  return why->empty();
}

STATUS StoreEmlItems(const EmlMessage& m, NOTEHANDLE note) {
  STATUS s = NSFItemSetTextSummary(note, "Form", "Memo", 4, TRUE);
  auto header = [&](const char* name) { return Find(m.headers, name); };
  if (s == NOERROR && header("From")) s = AppendText(note, "From", ItemValue(*header("From")));
  const struct { const char* header; const char* item; } kLists[] = {
      {"To", "SendTo"}, {"Cc", "CopyTo"}, {"Bcc", "BlindCopyTo"}};
  for (const auto& l : kLists) {
    if (s == NOERROR) s = AppendList(note, l.item, AddressEntries(m.headers, l.header));
  }
  if (s == NOERROR && header("Subject")) s = AppendText(note, "Subject", ItemValue(*header("Subject")));
  long long when = 0;
  if (s == NOERROR && header("Date") && ParseMailDate(header("Date")->value, &when)) {
    TIMEDATE td = nn::TimeDateFromUnix(when, 0);
    s = NSFItemSetTime(note, "PostedDate", &td);
  }
  if (s == NOERROR && header("Message-ID")) s = AppendText(note, "$MessageID", Trim(header("Message-ID")->value));
  for (const EmlHeader& h : m.headers) {
    if (s == NOERROR && strcasecmp(h.name.c_str(), "Received") == 0) s = AppendText(note, "Received", Trim(h.value));
  }
  if (s == NOERROR && header("MIME-Version")) s = AppendText(note, "MIME_Version", Trim(header("MIME-Version")->value));
  if (s == NOERROR && header("X-Priority")) s = AppendText(note, "X_Priority", Trim(header("X-Priority")->value));
  if (s == NOERROR) s = NSFItemSetText(note, "$NoteHasNativeMIME", "1", 1);
  for (std::size_t i = 0; s == NOERROR && i < m.parts.size(); ++i) s = AppendPart(note, m.parts[i], static_cast<int>(i) + 1);
  return s;
}

} // namespace nrouter
