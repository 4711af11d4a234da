// Test export filter: writes the text of a .CD file (the data type word,
// then records in canonical form) as plain text, one line per paragraph.
#include "nnotes/oslibrary.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The filter reads the whole input into memory, walks its records once and writes the collected
// text in one go. Any malformed header ends the run before the output is opened, so bad input
// leaves no partial file.
constexpr STATUS kUnreadable = 0x3F11;
constexpr unsigned kText = 0xFF85;
constexpr unsigned kParagraph = 0x81;

unsigned Word(const std::vector<unsigned char>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

}  // namespace

extern "C" __attribute__((visibility("default"))) STATUS LibraryEntryPoint(void* block, WORD command, HMODULE,
                                                                          const char*, const char* path) {
  auto* data = static_cast<EDITEXPORTDATA*>(block);
  if (data == nullptr || command != EDIT_CONVERT || path == nullptr) return kUnreadable;
  std::FILE* in = std::fopen(data->InputFileName, "rb");
  if (in == nullptr) return kUnreadable;
  std::vector<unsigned char> cd;
  unsigned char piece[4096];
  for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, in)) > 0;) cd.insert(cd.end(), piece, piece + n);
  std::fclose(in);
  if (cd.size() < 2 || Word(cd, 0) != 1) return kUnreadable;
  std::string text;
  bool started = false;
  for (std::size_t at = 2; at + 2 <= cd.size();) {
    unsigned sig = Word(cd, at);
    std::size_t head = 2;
    // A byte header keeps its length in the high byte: 81 02 reads as 0281 hex, signature 81 and
    // length 2.
    std::size_t length = sig >> 8;
    if ((sig & 0xFF00) == 0xFF00) {
      if (at + 4 > cd.size()) return kUnreadable;
      head = 4;
      length = Word(cd, at + 2);
    } else if ((sig & 0xFF00) == 0) {
      if (at + 6 > cd.size()) return kUnreadable;
      head = 6;
      length = Word(cd, at + 2) | static_cast<std::size_t>(Word(cd, at + 4)) << 16;
    } else {
      sig &= 0xFF;
    }
    // A length below the header size, zero included, could stall the walk; one beyond the
    // remaining bytes would read past the end.
    if (length < head || length > cd.size() - at) return kUnreadable;
    if (sig == kParagraph) {
      // The first paragraph record only starts a line; later ones end the line before.
      if (started) text += '\n';
      started = true;
    } else if (sig == kText && length >= 8) {
      text.append(reinterpret_cast<const char*>(cd.data() + at + 8), length - 8);
    }
    // Records start at even offsets, so an odd length is followed by one padding byte.
    at += length + (length & 1);
  }
  text += '\n';
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return kUnreadable;
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0) ok = false;
  return ok ? NOERROR : kUnreadable;
}
