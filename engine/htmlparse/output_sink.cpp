// Character encoding into the printer's sink.
#include "htmlparse/output_sink.h"

#include "htmlparse/parser_settings.h"

// Encodes one character at a time and hands its bytes to a file or to a bounded buffer. A
// character's bytes are built in a local array first, so the capacity check covers the whole
// sequence and a multi-byte character is not cut in half. The ISO-2022 state is kept in the sink
// from one character to the next, so a text has to be written in order.
ParserOutputSink* InitMemoryOutput(ParserOutputSink* sink, void* buffer, std::uint32_t capacity) {
  if (sink == nullptr || buffer == nullptr || capacity == 0) return nullptr;
  sink->file = nullptr;
  sink->buffer = static_cast<unsigned char*>(buffer);
  sink->capacity = capacity;
  sink->count = 0;
  sink->overflow = 0;
  sink->failed = 0;
  return sink;
}

namespace {

// ESC puts the state at 1. ESC $ B then runs 1, 2, 5, ESC $ ( D runs 1, 2, 3, 5, and ESC ( B runs
// 1, 4, 0. States 0 and 5 hold until the next ESC.
void MoveIso2022State(std::uint32_t* state, std::uint32_t c) {
  switch (*state) {
    case 1: *state = c == '$' ? 2 : c == '(' ? 4 : 0; break;
    case 2: *state = c == '(' ? 3 : 5; break;
    case 3: *state = 5; break;
    case 4: *state = 0; break;
    default: break;
  }
}

}  // namespace

void OutputWriteChar(std::uint32_t c, ParserOutputSink* sink) {
  if (sink == nullptr) return;
  unsigned char bytes[6];
  int n = 0;
  switch (sink->encoding) {
    case EncodingUtf8:
      if (c < 0x80) {
        bytes[n++] = static_cast<unsigned char>(c);
      } else if (c <= 0x7FF) {
        bytes[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      } else if (c <= 0xFFFF) {
        bytes[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      } else if (c <= 0x1FFFFF) {
        bytes[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
      } else {
        bytes[n++] = static_cast<unsigned char>(0xF8 | ((c >> 24) & 0x03));
      }
      if (c >= 0x80) {
        // The lead byte above took the top bits, and each round takes six more: U+20AC gives E2,
        // then 82 at shift 6 and AC at shift 0.
        int shift = c <= 0x7FF ? 0 : c <= 0xFFFF ? 6 : c <= 0x1FFFFF ? 12 : 18;
        for (; shift >= 0; shift -= 6) bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> shift) & 0x3F));
      }
      break;
    case EncodingIso2022:
      if (c == 27) sink->iso2022State = 1;
      else MoveIso2022State(&sink->iso2022State, c);
      bytes[n++] = static_cast<unsigned char>(sink->iso2022State == 5 ? (c & 0x7F) : c);
      break;
    default:
      bytes[n++] = static_cast<unsigned char>(c);
      break;
  }
  if (sink->file != nullptr) {
    std::fwrite(bytes, 1, static_cast<std::size_t>(n), sink->file);
    return;
  }
  if (sink->buffer == nullptr || sink->overflow != 0) return;
  // count does not pass capacity, so the unsigned subtraction cannot wrap.
  if (sink->capacity - sink->count < static_cast<std::uint32_t>(n)) {
    sink->overflow = 1;
    return;
  }
  for (int i = 0; i < n; ++i) sink->buffer[sink->count++] = bytes[i];
}
