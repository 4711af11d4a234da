// CD record dumper (see cd_dump.h). Used by tests and by rtdump, so it
// needs nothing of the test framework.
#include "support/cd_dump.h"

#include "nnotes/nnotes.h"

#include <cstdio>

namespace nntest {
namespace {

// Renders CD records as lines of text, either from raw bytes or from the items of a note.
// DumpItemValues takes the type word off each value and hands the rest to DumpStream, which checks
// every header and length before DumpRecord reads the fields at the places LayoutOf gives. The
// dump of a stream ends at the first damaged record, since the start of the next one is then
// unknown.
constexpr std::size_t kTextShown = 48;  // characters of a text shown

std::string Hex(std::uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

// Escapes quotes, backslashes and bytes outside 0x20 to 0x7E, so the result stays on one line
// whatever the data holds. The limit counts source bytes, not output characters: of 60 bytes the
// first 48 are shown, then the closing quote and three dots.
std::string Quoted(const BYTE* p, std::size_t n) {
  std::string out = "\"";
  std::size_t shown = n < kTextShown ? n : kTextShown;
  for (std::size_t i = 0; i < shown; ++i) {
    BYTE c = p[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    }
  }
  out += '"';
  if (shown < n) out += "...";
  return out;
}

bool IsText(WORD signature) { return signature == 0xFF85 || signature == 0xFFE4; }

} // namespace

std::string DumpRecord(WORD signature, DWORD length, const BYTE* data, CdForm form) {
  char head[64];
  const CdKind* kind = FindCdKind(signature);
  std::snprintf(head, sizeof head, "0x%04X %s len=%lu", signature, kind ? kind->name : "?",
                static_cast<unsigned long>(length));
  std::string line = head;
  // An unknown signature has no layout to follow, so only the head is given, with ? for the name.
  if (!kind || !data) return line;
  CdLayout layout = LayoutOf(*kind, form);
  for (const CdFieldPlace& f : layout.fields) {
    // Offsets only rise, so the first field past the end stops the walk. In a CDTEXT of length 6,
    // Font starts at 4 and 4 + 4 > 6 leaves it out.
    if (f.offset + f.width * f.count > length) break;
    if (f.width == 1 && f.count > 1) {
      // A byte array is a name: shown up to its first zero, when not empty.
      std::size_t n = 0;
      while (n < f.count && data[f.offset + n] != 0) ++n;
      if (n) line += " " + f.name + "=" + Quoted(data + f.offset, n);
      continue;
    }
    std::uint64_t v = GetLe(data + f.offset, f.width);
    if (v) line += " " + f.name + "=" + (f.width == 1 && f.count == 1 ? std::to_string(v) : Hex(v));
  }
  // Bytes after the fixed part are quoted for the two text signatures and only counted for other
  // kinds: a CDHOTSPOTBEGIN of length 20 has a fixed part of 12 and ends in +8.
  if (IsText(signature) && layout.fixedSize < length)
    line += " " + Quoted(data + layout.fixedSize, length - layout.fixedSize);
  else if (layout.fixedSize < length)
    line += " +" + std::to_string(length - layout.fixedSize);
  return line;
}

std::string DumpStream(std::string_view stream, bool withOffsets) {
  std::string out;
  const BYTE* base = reinterpret_cast<const BYTE*>(stream.data());
  std::size_t at = 0;
  while (at < stream.size()) {
    std::size_t left = stream.size() - at;
    CdHeaderInfo h;
    if (withOffsets) {
      char b[32];
      std::snprintf(b, sizeof b, "%8zu ", at);
      out += b;
    }
    if (!ReadCdHeader(base + at, left, &h)) {
      out += "CORRUPT short header at " + std::to_string(at) + "\n";
      break;
    }
    // Keeps DumpRecord inside the stream and makes each step at least a header long; a length of 0
    // would otherwise hold the loop in place.
    if (h.length < h.size || h.length > left) {
      out += "CORRUPT record " + Hex(h.signature) + " of length " + std::to_string(h.length) +
             " at " + std::to_string(at) + " with " + std::to_string(left) + " bytes left\n";
      break;
    }
    out += DumpRecord(h.signature, h.length, base + at, CdForm::kCanonical) + "\n";
    // The pad byte is not part of the length: a 13 byte record at 0 puts the next at 14. If the
    // last pad is absent, at ends one past the size and the loop still stops.
    at += h.length + (h.length & 1);
  }
  return out;
}

std::vector<std::string> StoredItemValues(NOTEHANDLE note, const char* name) {
  std::vector<std::string> out;
  BLOCKID item{}, value{};
  DWORD length = 0;
  for (STATUS s = NSFItemInfo(note, name, MAXWORD, &item, nullptr, &value, &length); s == NOERROR;
       s = NSFItemInfoNext(note, item, name, MAXWORD, &item, nullptr, &value, &length)) {
    // The bytes are copied while the block is locked, so it can be unlocked before the next
    // lookup. A null lock adds an empty value.
    const char* p = static_cast<const char*>(OSLockBlock(value));
    out.emplace_back(p ? p : "", p ? length : 0);
    OSUnlockBlock(value);
  }
  return out;
}

bool DumpItemValues(const std::vector<std::string>& values, std::string* out) {
  bool sound = true;
  for (std::size_t i = 0; i < values.size(); ++i) {
    *out += "-- piece " + std::to_string(i + 1) + ": " + std::to_string(values[i].size()) + " bytes\n";
    // A value too short for a type word is dumped as it is, so a single byte shows up as a short
    // header.
    const std::string dump = DumpStream(std::string_view(values[i]).substr(values[i].size() >= 2 ? 2 : 0), true);
    if (dump.find("CORRUPT") != std::string::npos) sound = false;
    *out += dump;
  }
  return sound;
}

} // namespace nntest
