// Base64: the engine's one encoder and its tolerant decoder.
//
// Encoding is the base64 content-transfer-encoding of mail: the alphabet
// A-Z a-z 0-9 + /, "=" padding, lines of 76 characters ended by LF, by
// CR LF or not at all. The encoder streams: it keeps the pending bits and
// the current line between calls, so input given in any number of pieces
// gives the same text as the whole input at once. Every member below is
// built on it, but for the buffer member, which writes the same lines in
// place; all produce the same characters for the same bytes.
//
// The decoder takes every alphabet character in order and ignores all other
// bytes (line ends, blanks, stray characters), so text from any mailer or
// stored part decodes.
#pragma once

#include "nnotes/global.h"

#include <cstdio>

class LSXLsiSession;
class zipstorage;
struct RecordNode;

// Characters of one encoded line (57 input bytes).
constexpr DWORD kBase64LineMax = 76;

enum class Base64LineEnd : BYTE {
  kNone,  // one unbroken run of characters
  kLf,
  kCrLf,
};

// The line end the callers' two flags choose: none without line ends, else
// LF with the LF flag and CR LF without it.
Base64LineEnd Base64LineEndOf(int lfFlag, int lineEnds);

// Exact number of bytes the encoder produces for n input bytes, line ends
// included.
DWORD Base64EncodedLength(DWORD n, Base64LineEnd lineEnd);

// Most bytes one call of the encoder's sink carries.
constexpr DWORD kBase64DeliveryMax = 16384;

// The streaming encoder. Lines are staged and handed to the sink in runs:
// each call carries one or more whole lines (76 characters and the line
// end; without line ends, runs of 76 characters), at most
// kBase64DeliveryMax bytes, and only the text's last line may be shorter.
// Every line a Put completes is delivered before it returns; the
// characters of an unfinished line wait for the next call. A sink returns
// 0 or a status; the first failure stops the encoder and is returned by
// every later call.
class Base64Encoder {
 public:
  using LineSink = STATUS (*)(void* target, const char* text, DWORD length);

  Base64Encoder(Base64LineEnd lineEnd, LineSink sink, void* target);

  // Encodes bytes, delivering the lines they complete.
  STATUS Put(const void* bytes, DWORD length);
  // Ends the input: the last group with its padding and the last line.
  STATUS Finish();

  // Characters encoded so far, line ends not counted.
  DWORD Characters() const { return characters_; }
  // Bytes the sink has taken so far, line ends counted.
  DWORD Delivered() const { return delivered_; }

 private:
  void Emit(char c);
  void EndLine();
  STATUS Deliver();

  Base64LineEnd lineEnd_;
  DWORD lineBytes_;                // a whole line with its line end
  LineSink sink_;
  void* target_;
  DWORD accumulator_ = 0;          // the last input bits, lowest pendingBits_ in use
  int pendingBits_ = 0;            // 0, 2 or 4 between bytes
  DWORD staged_ = 0;               // bytes of whole lines at the start of stage_
  DWORD lineLength_ = 0;           // characters of the unfinished line after them
  DWORD characters_ = 0;
  DWORD delivered_ = 0;
  STATUS status_ = 0;
  char stage_[kBase64DeliveryMax];
};

// Stock sinks of the encoder. Base64ToBuffer appends to a zero-terminated
// buffer (target: a Base64Buffer) and refuses text that does not fit with
// 4 (buffer too small); Base64ToFile writes to a stdio stream (target: the
// FILE*), a short write giving the file status.
struct Base64Buffer {
  char* out;
  DWORD capacity;  // terminating zero included
  DWORD used;
};
STATUS Base64ToBuffer(void* target, const char* text, DWORD length);
STATUS Base64ToFile(void* target, const char* text, DWORD length);

// Encodes length bytes into a file stream when one is given (result: the
// characters written, line ends not counted), else into out (result: bytes
// placed, line ends counted; out stays zero-terminated and holds at most
// capacity - 1 bytes). 0 without a sink, without bytes, for length 0, when
// the file cannot be written, or when the text does not fit out (then out
// is left empty and a line is logged: callers size it with
// Base64EncodedLength).
DWORD Base64EncodeBuffer(char* out, DWORD capacity, const void* bytes, DWORD length, FILE* file,
                         int lfFlag, int lineEnds);

// Encodes length bytes into the session's named cache, staging the text in
// the session's result buffer (whose contents are lost) and copying it into
// the cache in runs of about 32 KB. Returns the bytes copied into the cache;
// 0 without a session, bytes or length.
DWORD Base64EncodeToCache(LSXLsiSession* session, const void* bytes, DWORD length,
                          const char* cacheName, int lfFlag, int lineEnds);

// -- images of a record list --------------------------------------------------------
// The members below encode the bytes of the image record chain that starts
// at an image header (records/image_chain.h): the segments' data, at most
// the declared size. A chain that is not an image header followed by an
// optional size record and a segment gives 0.

// Where Base64ImageToBuffer hands its text while it encodes, so a picture of
// any size passes through a small buffer: each time the buffer holds
// PieceSize bytes they are delivered in one call and the buffer starts
// again. The first failure of Deliver stops the encoding and stays in
// Status.
struct Base64TextSink {
  STATUS (*Deliver)(void* target, const char* text, DWORD length);
  void* Target;
  DWORD PieceSize;  // at least 1; the buffer must hold PieceSize + 79 bytes
  STATUS Status;    // 0, or the first failure of Deliver
};

// Encodes the chain's bytes into the session's named cache, staged in the
// session's result buffer as Base64EncodeToCache does. Returns the bytes
// copied into the cache.
DWORD Base64ImageToCache(LSXLsiSession* session, const char* cacheName, const RecordNode* header,
                         int lfFlag, int lineEnds);

// Encodes the chain's bytes into a file stream when one is given (result:
// the characters written, line ends not counted), else into out, which
// holds capacity bytes and stays terminated. With a sink, out is a staging
// buffer whose text goes to the sink piece by piece; the result is then the
// text left in out for the caller to append (0 with sink->Status set when a
// delivery failed). Without a sink the whole text must fit out (result:
// its length, line ends counted); when it does not, out is left empty, 0 is
// returned and a line logged.
DWORD Base64ImageToBuffer(char* out, DWORD capacity, const RecordNode* header, FILE* file,
                          int lfFlag, int lineEnds, Base64TextSink* sink);

// Exact bytes the encoder produces for the chain, line ends included.
DWORD Base64ImageLength(const RecordNode* header, int lfFlag, int lineEnds);

// Decodes up to textLength bytes of text into out, which holds capacity
// bytes (textLength * 3 / 4 always suffice). A "=" ends the group it pads:
// the bits of a partial group are dropped, so concatenated encodings decode
// to the concatenated bytes. Returns the bytes written; decoding stops with
// a log line when out is full.
DWORD Base64Decode(const char* text, BYTE* out, DWORD textLength, DWORD capacity);

// Decodes a terminated base64 text into the session's result buffer and
// adds the bytes as an entry of a zip package, passing the three entry flags
// through: the zip container's AddEntry status (negative for its own
// failures). Text that would decode to more than the result buffer holds is
// refused with 268; a null argument gives 265.
int AddBase64ToZip(LSXLsiSession* session, zipstorage* zip, const char* entryName, const char* text,
                   int openNew, int closeEntry, int storeOnly);
