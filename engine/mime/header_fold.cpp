// Encoded words and folding of header lines.
#include "mime/header_fold.h"

#include "codec/base64.h"

#include <vector>

namespace {

// UTF-8 bytes one encoded word carries: "=?UTF-8?B?" and "?=" take 12 of
// its 75 characters, leaving 63 base64 characters, 15 groups of 3 bytes.
constexpr std::size_t kWordBytes = 45;
// A run without blanks longer than this cannot be folded safely.
constexpr std::size_t kLongestRun = 900;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string Base64(std::string_view bytes) {
  char text[kEncodedWordMax + 1];
  DWORD n = Base64EncodeBuffer(text, sizeof text, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr,
                               0, 0);
  return std::string(text, n);
}

bool HasLongRun(std::string_view text) {
  std::size_t run = 0;
  for (char c : text) {
    run = (c == ' ' || c == '\t') ? 0 : run + 1;
    if (run > kLongestRun) return true;
  }
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds line (no line end in it) at the break points its kind allows; the
// first break comes after valueStart (never between the name and its value).
// Address lists break after a comma where they can, else before a blank.
std::string Fold(std::string_view line, bool atCommas, std::string_view lineEnd, std::size_t valueStart) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::string out;
  std::size_t start = 0;         // first byte of the current output line in line
  bool leadingBlank = false;     // the current output line starts with an added blank
  std::size_t blankBreak = kNone;  // the next line would start at this blank
  std::size_t commaBreak = kNone;  // the next line would start after this comma
  bool content = false;          // the current output line holds a non-blank
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // A break before a blank needs text before it: a line of blanks alone
    // would read as the end of the header block.
    if ((c == ' ' || c == '\t') && i > start && i > valueStart && content) blankBreak = i;
    if (atCommas && c == ',' && i + 1 < line.size() && line[i + 1] != ' ') commaBreak = i + 1;
    std::size_t width = i + 1 - start + (leadingBlank ? 1 : 0);
    std::size_t breakAt = commaBreak != kNone && commaBreak > start ? commaBreak : blankBreak;
    if (width > kHeaderFoldWidth && breakAt != kNone && breakAt > start) {
      out.append(line.substr(start, breakAt - start));
      out.append(lineEnd);
      leadingBlank = breakAt == commaBreak;
      if (leadingBlank) out += ' ';
      start = breakAt;
      blankBreak = commaBreak = kNone;
      content = false;
      for (std::size_t k = start; k <= i; ++k) content = content || (line[k] != ' ' && line[k] != '\t');
      continue;
    }
    content = content || (c != ' ' && c != '\t');
  }
  out.append(line.substr(start));
  out.append(lineEnd);
  return out;
}

} // namespace

bool IsAsciiText(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string EncodeWords(std::string_view utf8) {
  std::string out;
  std::size_t at = 0;
  while (at < utf8.size()) {
    std::size_t n = utf8.size() - at < kWordBytes ? utf8.size() - at : kWordBytes;
    // Never split a character: step back over continuation bytes.
    while (n > 0 && at + n < utf8.size() && IsContinuation(static_cast<unsigned char>(utf8[at + n]))) --n;
    if (n == 0) n = 1;  // a stray continuation byte run; cannot happen in valid UTF-8
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?";
    out += Base64(utf8.substr(at, n));
    out += "?=";
    at += n;
  }
  return out;
}

std::string EncodeAddressEntry(std::string_view utf8) {
  if (IsAsciiText(utf8)) return std::string(utf8);
  std::size_t open = utf8.rfind('<');
  if (open != std::string_view::npos && utf8.find('>', open) != std::string_view::npos) {
    std::string_view name = Trim(utf8.substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    std::string out;
    if (!name.empty()) out = EncodeWords(name) + " ";
    out.append(utf8.substr(open));
    return out;
  }
  if (utf8.find('@') != std::string_view::npos) return std::string(utf8);
  return EncodeWords(utf8);
}

namespace {

std::string EncodedValue(std::string_view value, HeaderKind kind) {
  std::string text;
  switch (kind) {
    case HeaderKind::Unstructured:
      text = (!IsAsciiText(value) || HasLongRun(value)) ? EncodeWords(value) : std::string(value);
      break;
    case HeaderKind::Received:
      text = HasLongRun(value) ? EncodeWords(value) : std::string(value);
      break;
    case HeaderKind::AddressList: text = std::string(value); break;
  }
  return text;
}

constexpr std::size_t kContinuationIndent = 8;

} // namespace

std::string FormatHeader(std::string_view name, std::string_view value, HeaderKind kind,
                         std::string_view lineEnd) {
  std::string line(name);
  line += ": ";
  line += EncodedValue(value, kind);
  return Fold(line, kind == HeaderKind::AddressList, lineEnd, name.size() + 2);
}

std::string FormatContinuation(std::string_view value, HeaderKind kind, std::string_view lineEnd) {
  std::string line(kContinuationIndent, ' ');
  line += EncodedValue(value, kind);
  return Fold(line, kind == HeaderKind::AddressList, lineEnd, kContinuationIndent);
}

std::string FormatHeaderLine(std::string_view line, HeaderKind kind, std::string_view lineEnd) {
  std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return Fold(line, kind == HeaderKind::AddressList, lineEnd, 0);
  return FormatHeader(line.substr(0, colon), line.substr(colon + 2), kind, lineEnd);
}
