// Small text routines of the product layer (see text_helpers.h).
#include "processor/text_helpers.h"

#include "nnotes/nls.h"
#include "nnotes/osfile.h"

#include <cstring>

static char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

static std::size_t CharLengthAt(std::string_view text, std::size_t pos) {
  return nn::LmbcsCharLength(reinterpret_cast<const BYTE*>(text.data()) + pos, text.size() - pos);
}

// Walks whole characters from the start, because a boundary cannot be found by looking at the byte
// at room alone. With two single-byte characters, one of three bytes and room 4, the third would
// need 5 bytes, so the result is 2.
std::size_t CharacterCut(std::string_view text, std::size_t room) {
  if (text.size() <= room) return text.size();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t n = CharLengthAt(text, pos);
    // pos stays at or below room, so the subtraction cannot wrap. A length of 0 has to end the
    // loop, as pos would no longer advance.
    if (n == 0 || n > room - pos) break;
    pos += n;
  }
  return pos;
}

std::size_t CopyTextBounded(char* area, std::size_t capacity, std::string_view text) {
  if (area == nullptr || capacity == 0) return 0;
  // One byte is kept back for the terminator, so a capacity of 1 gives an empty text.
  std::size_t n = CharacterCut(text, capacity - 1);
  // memmove allows text to overlap area; the test skips the call for an empty view, whose data may
  // be null.
  if (n != 0) std::memmove(area, text.data(), n);
  area[n] = '\0';
  return n;
}

std::size_t CopyTextBounded(char* area, std::size_t capacity, const char* text) {
  return CopyTextBounded(area, capacity, text == nullptr ? std::string_view() : std::string_view(text));
}

const char* FindTextNoCase(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr || *text == '\0') return nullptr;
  std::size_t textLen = std::strlen(text);
  std::size_t patLen = std::strlen(pattern);
  // A pattern longer than the text is ruled out first; after that a text of 5 and a pattern of 3
  // are tried at starts 0 to 2, and text[start + i] stays inside the text.
  if (patLen > textLen) return nullptr;
  for (std::size_t start = 0; start + patLen <= textLen; ++start) {
    std::size_t i = 0;
    while (i < patLen && FoldAscii(text[start + i]) == FoldAscii(pattern[i])) ++i;
    if (i == patLen) return text + start;
  }
  return nullptr;
}

int GetModuleName(char* buffer, WORD size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  char path[4096];
  if (OSGetModuleFileName(nullptr, path, sizeof path) != NOERROR) return 0;
  std::size_t n = std::strlen(path);
  // A path of exactly size bytes is refused too, since the terminator needs one more: a size of 10
  // takes at most 9 characters. The path is not shortened.
  if (n == 0 || n >= size) return 0;
  std::memcpy(buffer, path, n + 1);
  return 1;
}

const char* FileNamePart(const char* path) {
  if (path == nullptr) return nullptr;
  const char* name = path;
  if (const char* back = std::strrchr(name, '\\')) name = back + 1;
  // Searches on from the part after the last backslash, so mixed separators work: "a\b/c" becomes
  // "b/c" and then "c".
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  return name;
}

// Changes the single-byte characters from..to of text by delta.
static void ShiftAsciiLetters(char* text, char from, char to, int delta) {
  if (text == nullptr) return;
  std::string_view view(text);
  std::size_t pos = 0;
  while (pos < view.size()) {
    std::size_t n = CharLengthAt(view, pos);
    // Only characters of length 1 are changed; a trail byte that happens to equal a letter is
    // stepped over with its character. Upper-casing adds -32, so 97 ('a') becomes 65 ('A').
    if (n == 1 && text[pos] >= from && text[pos] <= to) text[pos] = static_cast<char>(text[pos] + delta);
    // A length of 0 still moves on by one byte, so the loop ends.
    pos += n == 0 ? 1 : n;
  }
}

void UpperCaseText(char* text) { ShiftAsciiLetters(text, 'a', 'z', 'A' - 'a'); }

void LowerCaseText(char* text) { ShiftAsciiLetters(text, 'A', 'Z', 'a' - 'A'); }

// A byte that must not reach a log line as it stands.
static bool IsControlByte(unsigned char b) { return b < 0x20 || b == 0x7F; }

const char* LogSafeText(const char* text, char* area, std::size_t capacity) {
  if (area == nullptr || capacity == 0) return area;
  std::size_t out = 0;
  if (text != nullptr) {
    std::string_view view(text);
    std::size_t pos = 0;
    while (pos < view.size()) {
      std::size_t n = CharLengthAt(view, pos);
      if (n == 0) break;
      bool single = n == 1;
      bool unsafe = single && IsControlByte(static_cast<unsigned char>(view[pos]));
      for (std::size_t i = 1; i < n && !unsafe; ++i) {
        unsafe = IsControlByte(static_cast<unsigned char>(view[pos + i]));
      }
      // A character with a control byte shrinks to one blank in the copy, while pos still skips
      // all n of its bytes.
      std::size_t take = unsafe ? 1 : n;
      // out stays at or below capacity - 1, so the subtraction cannot wrap. With capacity 4, "ab",
      // a line feed and "cd" give "ab" and a blank, and the "c" no longer fits.
      if (take > capacity - 1 - out) break;
      if (unsafe) {
        area[out++] = ' ';
      } else {
        std::memcpy(area + out, view.data() + pos, n);
        out += n;
      }
      pos += n;
    }
  }
  area[out] = '\0';
  return area;
}

const char* LogSafeNoteText(const char* text, char* area, std::size_t capacity) {
  if (area == nullptr || capacity == 0) return area;
  area[0] = '\0';
  if (text == nullptr) return area;
  // Translated first: in the platform's set the bytes after a group byte
  // may look like control bytes; in UTF-8 no byte of a longer character does.
  const WORD room = static_cast<WORD>(capacity - 1 < 0xFFFE ? capacity - 1 : 0xFFFE);
  const WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, text, NLS_NULLTERM, area, room);
  std::size_t out = 0;
  // Cleans the translated text in place: out cannot pass at, because each step writes one byte and
  // reads one or two. The four bytes 41 C2 85 42 become "A B", three bytes, while C2 A0 is kept.
  for (std::size_t at = 0; at < n; ++at) {
    const unsigned char b = static_cast<unsigned char>(area[at]);
    if (IsControlByte(b)) {
      area[out++] = ' ';
    } else if (b == 0xC2 && at + 1 < n && static_cast<unsigned char>(area[at + 1]) < 0xA0) {
      area[out++] = ' ';  // U+0080..U+009F, the second set of control characters
      ++at;
    } else {
      area[out++] = area[at];
    }
  }
  area[out] = '\0';
  return area;
}
