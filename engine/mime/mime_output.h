// Where the MIME writer's text goes: a stream (a file the writer opened, the
// caller's stream, standard output) or the caller's buffer, whose contents
// are handed to the host's ActOnText routine whenever the next text would
// not fit. Nothing is ever written past the buffer's capacity: without a
// host the output stops with 268 and one log line, and the buffer keeps the
// text written before.
#pragma once

#include "chunk/host_callbacks.h"

#include "nnotes/global.h"

#include <cstdio>
#include <string_view>

class LSXLsiSession;
class NurvoCollection;
class NurvoRTChunk;

struct MimeOutput {
  LSXLsiSession* Session = nullptr;
  FILE* Stream = nullptr;          // stream mode: every text goes here
  char* Buffer = nullptr;          // buffer mode: the caller's buffer
  DWORD Capacity = 0;              // bytes of Buffer
  DWORD Used = 0;                  // bytes of Buffer holding text not yet handed on
  ActOnTextRoutine Host = nullptr; // receives full buffers; null: none
  NurvoRTChunk* HostChunk = nullptr;  // first argument of Host
  // In place of Host: the collection whose act-on-text routine receives
  // full buffers (a collection export).
  NurvoCollection* HostCollection = nullptr;
  const char* LineEnd = "\r\n";    // "\n" for streams and files
  STATUS Status = 0;               // first failure (268: buffer full, 267: write failed)

  // Appends text; false once the output has stopped.
  bool Write(std::string_view text);
  // Appends text and the line end.
  bool WriteLine(std::string_view text);
  // Hands what the buffer holds to the host (the buffer is then empty); a
  // stream is flushed.
  void Flush();
};
