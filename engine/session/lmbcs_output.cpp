// TranslateLmbcsForOutput: LMBCS text into an output character set; and
// Utf16Value, the code point of one character of the Unicode set.
//
// The text is walked by whole LMBCS characters (the platform's character
// length rule), so a control byte is dropped only where it is a character of
// its own (the second byte of a Unicode character may well be 0x0A) and a cut
// never splits a character, in the source or in the result.
#include "session/lmbcs_output.h"

#include "nnotes/nls.h"
#include "nnotes/status.h"

#include <cstring>
#include <string>

namespace {

bool IsDroppedControl(const BYTE* p, std::size_t length) {
  return length == 1 && (p[0] == 0 || p[0] == '\n' || p[0] == '\r');
}

// The source as the translation reads it: trailing NULs gone, and with
// dropControls the lone NUL, LF and CR characters left out.
std::string PrepareSource(const char* source, WORD sourceLength, int dropControls) {
  std::size_t length = sourceLength == NLS_NULLTERM ? std::strlen(source) : sourceLength;
  while (length > 0 && source[length - 1] == '\0') --length;
  std::string text;
  text.reserve(length);
  const BYTE* p = reinterpret_cast<const BYTE*>(source);
  std::size_t at = 0;
  while (at < length) {
    std::size_t n = nn::LmbcsCharLength(p + at, length - at);
    if (n == 0) n = 1;
    if (n > length - at) break;  // a character cut by the end of the text
    if (!(dropControls != 0 && IsDroppedControl(p + at, n))) text.append(source + at, n);
    at += n;
  }
  return text;
}

// Copies whole characters of text that fit in room bytes.
WORD CopyWhole(const std::string& text, char* buffer, WORD room) {
  const BYTE* p = reinterpret_cast<const BYTE*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t n = nn::LmbcsCharLength(p + at, text.size() - at);
    if (n == 0) n = 1;
    if (at + n > room) break;
    at += n;
  }
  std::memcpy(buffer, text.data(), at);
  return static_cast<WORD>(at);
}

} // namespace

WORD TranslateLmbcsForOutput(LSXLsiSession*, const char* source, WORD sourceLength, char* buffer,
                             WORD bufferSize, WORD charset, int dropControls) {
  if (buffer == nullptr || bufferSize == 0) return 0;
  buffer[0] = '\0';
  if (source == nullptr || sourceLength == 0) return 0;
  const WORD room = static_cast<WORD>(bufferSize - 1);
  std::string text = PrepareSource(source, sourceLength, dropControls);
  if (text.empty()) return 0;
  // The translation call takes a 16-bit length; longer texts than any
  // buffer can hold are cut to whole characters first.
  if (text.size() > 0xFFFE) text.resize(CopyWhole(text, buffer, 0xFFFE));

  NLS_PINFO info = nullptr;
  WORD length = 0;
  if (NLS_load_charset(charset, &info) != NOERROR || info == nullptr) {
    length = CopyWhole(text, buffer, room);
  } else {
    WORD outSize = room;
    STATUS status = NLS_translate(reinterpret_cast<const BYTE*>(text.data()),
                                  static_cast<WORD>(text.size()), reinterpret_cast<BYTE*>(buffer),
                                  &outSize, NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, info);
    // 268: the result was cut after its last whole character; keep it.
    length = (status == NOERROR || status == nnstatus::kBufferTooSmall) ? outSize : 0;
    if (length > room) length = room;
    if (status != NOERROR && status != nnstatus::kBufferTooSmall) length = CopyWhole(text, buffer, room);
    NLS_unload_charset(info);
  }
  buffer[length] = '\0';
  return length;
}

namespace {

// Bytes of source up to its first NUL character, within length bytes; a
// UCS-2 text ends at a zero 16-bit unit.
std::size_t MeasuredLength(WORD charset, const char* source, std::size_t length) {
  if (charset != NLS_CS_UNICODE) return ::strnlen(source, length);
  std::size_t at = 0;
  while (at + 1 < length && (source[at] != 0 || source[at + 1] != 0)) at += 2;
  return at;
}

WORD CopyCut(const char* source, std::size_t length, char* buffer, WORD room) {
  const std::size_t n = length < room ? length : room;
  std::memcpy(buffer, source, n);
  buffer[n] = '\0';
  return static_cast<WORD>(n);
}

} // namespace

WORD TranslateLmbcs(void*, const char* source, WORD sourceLength, char* buffer, WORD bufferSize, WORD charset) {
  if (buffer == nullptr || bufferSize == 0) return 0;
  buffer[0] = '\0';
  if (source == nullptr) return 0;
  const WORD room = static_cast<WORD>(bufferSize - 1);
  std::size_t length = sourceLength == NLS_NULLTERM ? std::strlen(source) : sourceLength;
  length = MeasuredLength(charset, source, length);
  // The translation takes a 16-bit length; a longer terminated text is cut,
  // before a UTF-8 continuation byte so no character is split.
  if (length > 0xFFFE) {
    length = 0xFFFE;
    while (charset == NLS_CS_UTF8 && length > 0 && (static_cast<BYTE>(source[length]) & 0xC0) == 0x80) --length;
  }
  if (length == 0) return 0;

  NLS_PINFO info = nullptr;
  if (NLS_load_charset(charset, &info) != NOERROR || info == nullptr) return CopyCut(source, length, buffer, room);
  WORD outSize = room;
  const STATUS status = NLS_translate(reinterpret_cast<const BYTE*>(source), static_cast<WORD>(length),
                                      reinterpret_cast<BYTE*>(buffer), &outSize, NLS_TARGETISLMBCS, info);
  NLS_unload_charset(info);
  // 268: the result was cut after its last whole character (perhaps to
  // nothing, in a small buffer); keep it.
  if (status == nnstatus::kBufferTooSmall) {
    buffer[outSize > room ? room : outSize] = '\0';
    return outSize > room ? room : outSize;
  }
  if (status != NOERROR || outSize == 0) return CopyCut(source, length, buffer, room);
  if (outSize > room) outSize = room;
  buffer[outSize] = '\0';
  return outSize;
}

DWORD Utf16Value(const BYTE* units, WORD bytes) {
  if (units == nullptr || (bytes != 2 && bytes != 4)) return kNoUtf16Value;
  auto unit = [&](int i) { return DWORD(units[2 * i]) | DWORD(units[2 * i + 1]) << 8; };
  auto inRange = [](DWORD u, DWORD first) { return u >= first && u <= first + 0x3FF; };
  const DWORD first = unit(0);
  if (bytes == 2) return inRange(first, 0xD800) || inRange(first, 0xDC00) ? kNoUtf16Value : first;
  const DWORD second = unit(1);
  if (!inRange(first, 0xD800) || !inRange(second, 0xDC00)) return kNoUtf16Value;
  return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
}
