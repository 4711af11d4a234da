// Where the tree printer's characters go: a file or a bounded memory
// buffer, each character encoded in the sink's encoding.
#pragma once

#include <cstdint>
#include <cstdio>

struct ParserOutputSink {
  std::uint32_t encoding;  // ParserEncoding
  std::uint32_t iso2022State;
  std::FILE* file;  // preferred over the buffer
  unsigned char* buffer;
  std::uint32_t capacity;
  std::uint32_t count;     // bytes written to buffer
  std::uint32_t overflow;  // 1 once a character did not fit (it is not written, nor any after it)
  std::uint32_t failed;    // 1 when the printer could not go on (no memory for its line)
};

// Points the sink at capacity bytes of buffer: no file, count and flags 0;
// encoding and ISO-2022 state stay as the caller set them. Null (sink left
// alone) when an argument is missing or the capacity is 0.
ParserOutputSink* InitMemoryOutput(ParserOutputSink* sink, void* buffer, std::uint32_t capacity);
// Writes one character in the sink's encoding. In memory a character whose
// bytes do not all fit is not written at all and sets the overflow flag.
void OutputWriteChar(std::uint32_t c, ParserOutputSink* sink);
