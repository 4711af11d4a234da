// Base64 encoding and decoding: the streaming encoder, its buffer, file and
// cache sinks, the tolerant decoder and the decoder into a zip entry.
#include "codec/base64.h"

#include "LSXLsiSession.h"
#include "records/image_chain.h"
#include "records/record_list.h"
#include "zipstorage.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
// Staged cache text is copied into the cache once it passes this size, so a
// staged run never comes near the end of the result buffer.
constexpr DWORD kStageFlushAt = 32671;

// Value of an alphabet character, -1 for any other byte.
constexpr int DecodeValue(BYTE c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// DecodeValue of every byte, looked up rather than computed.
struct DecodeTable {
  signed char value[256];
  constexpr DecodeTable() : value() {
    for (int c = 0; c < 256; ++c) value[c] = static_cast<signed char>(DecodeValue(static_cast<BYTE>(c)));
  }
};
constexpr DecodeTable kDecode;

// The four characters of a group of three bytes.
inline void EncodeGroup(const BYTE* in, char* out) {
  const DWORD v = (DWORD{in[0]} << 16) | (DWORD{in[1]} << 8) | in[2];
  out[0] = kAlphabet[v >> 18];
  out[1] = kAlphabet[(v >> 12) & 0x3F];
  out[2] = kAlphabet[(v >> 6) & 0x3F];
  out[3] = kAlphabet[v & 0x3F];
}

DWORD LineEndLength(Base64LineEnd lineEnd) {
  switch (lineEnd) {
    case Base64LineEnd::kNone:
      return 0;
    case Base64LineEnd::kLf:
      return 1;
    case Base64LineEnd::kCrLf:
      return 2;
  }
  return 0;
}

// -- sinks -------------------------------------------------------------------------

// Stages lines in the session's result buffer and moves them into the cache.
struct CacheSink {
  LSXLsiSession* session;
  const char* name;
  DWORD staged;
  DWORD copied;

  void Copy() {
    if (staged == 0) return;
    copied += session->CopyToCachedStuff(staged, name, session->ResultBuffer, 0);
    staged = 0;
    session->ResultBuffer[0] = 0;
  }
};

STATUS ToCache(void* target, const char* text, DWORD length) {
  auto* c = static_cast<CacheSink*>(target);
  // A line is at most 78 bytes, so staging never reaches the buffer's end.
  std::memcpy(c->session->ResultBuffer + c->staged, text, length);
  c->staged += length;
  if (c->staged > kStageFlushAt) c->Copy();
  return NOERROR;
}

// Feeds the chain's bytes to the encoder and finishes it.
STATUS EncodeChain(const ImageChain& chain, Base64Encoder* encoder) {
  // Measured first so that a short chain is logged once.
  ImageChainLength(chain);
  ImageChainReader reader(chain);
  const BYTE* bytes = nullptr;
  DWORD n = 0;
  while (reader.Next(&bytes, &n)) {
    STATUS s = encoder->Put(bytes, n);
    if (s != NOERROR) return s;
  }
  return encoder->Finish();
}

// A staging buffer that hands each full piece on to a text sink.
struct PieceSink {
  Base64Buffer buffer;
  Base64TextSink* sink;
};

STATUS ToPieces(void* target, const char* text, DWORD length) {
  auto* p = static_cast<PieceSink*>(target);
  STATUS s = Base64ToBuffer(&p->buffer, text, length);
  if (s != NOERROR) return s;
  DWORD piece = p->sink->PieceSize;
  while (p->buffer.used >= piece) {
    s = p->sink->Deliver(p->sink->Target, p->buffer.out, piece);
    if (s != NOERROR) {
      p->sink->Status = s;
      return s;
    }
    p->buffer.used -= piece;
    std::memmove(p->buffer.out, p->buffer.out + piece, p->buffer.used);
    p->buffer.out[p->buffer.used] = 0;
  }
  return NOERROR;
}

}  // namespace

Base64LineEnd Base64LineEndOf(int lfFlag, int lineEnds) {
  if (lineEnds == 0) return Base64LineEnd::kNone;
  return lfFlag != 0 ? Base64LineEnd::kLf : Base64LineEnd::kCrLf;
}

DWORD Base64EncodedLength(DWORD n, Base64LineEnd lineEnd) {
  DWORD characters = (n / 3) * 4 + (n % 3 != 0 ? 4 : 0);
  DWORD lines = characters / kBase64LineMax + (characters % kBase64LineMax != 0 ? 1 : 0);
  return characters + lines * LineEndLength(lineEnd);
}

// -- the encoder --------------------------------------------------------------------

Base64Encoder::Base64Encoder(Base64LineEnd lineEnd, LineSink sink, void* target)
    : lineEnd_(lineEnd), sink_(sink), target_(target) {}

void Base64Encoder::Emit(char c) {
  line_[lineLength_++] = c;
  ++characters_;
}

STATUS Base64Encoder::DeliverLine() {
  if (lineLength_ == 0 || status_ != NOERROR) return status_;
  DWORD n = lineLength_;
  if (lineEnd_ == Base64LineEnd::kCrLf) line_[n++] = '\r';
  if (lineEnd_ != Base64LineEnd::kNone) line_[n++] = '\n';
  line_[n] = 0;
  lineLength_ = 0;
  status_ = sink_(target_, line_, n);
  if (status_ == NOERROR) delivered_ += n;
  return status_;
}

STATUS Base64Encoder::Put(const void* bytes, DWORD length) {
  const auto* in = static_cast<const BYTE*>(bytes);
  DWORD i = 0;
  while (i < length && status_ == NOERROR) {
    // Whole groups straight into the line while no bits are pending: the
    // same characters the bit-wise path below gives, four at a time.
    if (pendingBits_ == 0 && length - i >= 3 && kBase64LineMax - lineLength_ >= 4) {
      DWORD groups = (kBase64LineMax - lineLength_) / 4;
      if (groups > (length - i) / 3) groups = (length - i) / 3;
      char* out = line_ + lineLength_;
      for (DWORD g = 0; g < groups; ++g, i += 3, out += 4) EncodeGroup(in + i, out);
      lineLength_ += groups * 4;
      characters_ += groups * 4;
      if (lineLength_ == kBase64LineMax) DeliverLine();
      continue;
    }
    accumulator_ = (accumulator_ << 8) | in[i++];
    pendingBits_ += 8;
    while (pendingBits_ >= 6) {
      pendingBits_ -= 6;
      Emit(kAlphabet[(accumulator_ >> pendingBits_) & 0x3F]);
      if (lineLength_ == kBase64LineMax) DeliverLine();
    }
    accumulator_ &= (1u << pendingBits_) - 1;
  }
  return status_;
}

STATUS Base64Encoder::Finish() {
  if (status_ != NOERROR) return status_;
  if (pendingBits_ != 0) {
    // Pads count toward the line like data characters.
    int pads = pendingBits_ == 2 ? 2 : 1;
    Emit(kAlphabet[(accumulator_ << (6 - pendingBits_)) & 0x3F]);
    pendingBits_ = 0;
    accumulator_ = 0;
    for (int i = 0; i < pads; ++i) {
      if (lineLength_ == kBase64LineMax) DeliverLine();
      Emit(kPad);
    }
  }
  return DeliverLine();
}

// -- the members ---------------------------------------------------------------------

DWORD Base64EncodeBuffer(char* out, DWORD capacity, const void* bytes, DWORD length, FILE* file,
                         int lfFlag, int lineEnds) {
  if (bytes == nullptr || length == 0) return 0;
  Base64LineEnd lineEnd = Base64LineEndOf(lfFlag, lineEnds);
  if (file != nullptr) {
    Base64Encoder encoder(lineEnd, Base64ToFile, file);
    encoder.Put(bytes, length);
    if (encoder.Finish() != NOERROR) {
      AddInLogMessageText("Base64: unable to write the encoded text to its file",
                          nnstatus::kFileIo);
      return 0;
    }
    return encoder.Characters();
  }
  if (out == nullptr || capacity == 0) return 0;
  Base64Buffer sink{out, capacity, 0};
  out[0] = 0;
  Base64Encoder encoder(lineEnd, Base64ToBuffer, &sink);
  encoder.Put(bytes, length);
  if (encoder.Finish() != NOERROR) {
    AddInLogMessageText("Base64: %lu bytes encode to more than the %lu-byte buffer holds",
                        nnstatus::kBufferTooSmall, static_cast<unsigned long>(length),
                        static_cast<unsigned long>(capacity));
    out[0] = 0;
    return 0;
  }
  return sink.used;
}

DWORD Base64EncodeToCache(LSXLsiSession* session, const void* bytes, DWORD length,
                          const char* cacheName, int lfFlag, int lineEnds) {
  if (session == nullptr || bytes == nullptr || length == 0) return 0;
  CacheSink sink{session, cacheName, 0, 0};
  session->ResultBuffer[0] = 0;
  session->ResultLength = 0;
  Base64Encoder encoder(Base64LineEndOf(lfFlag, lineEnds), ToCache, &sink);
  encoder.Put(bytes, length);
  encoder.Finish();
  sink.Copy();
  return sink.copied;
}

DWORD Base64ImageToCache(LSXLsiSession* session, const char* cacheName, const RecordNode* header,
                         int lfFlag, int lineEnds) {
  ImageChain chain;
  if (session == nullptr || !OpenImageChain(header, &chain)) return 0;
  CacheSink sink{session, cacheName, 0, 0};
  session->ResultBuffer[0] = 0;
  session->ResultLength = 0;
  Base64Encoder encoder(Base64LineEndOf(lfFlag, lineEnds), ToCache, &sink);
  EncodeChain(chain, &encoder);
  sink.Copy();
  return sink.copied;
}

DWORD Base64ImageToBuffer(char* out, DWORD capacity, const RecordNode* header, FILE* file,
                          int lfFlag, int lineEnds, Base64TextSink* sink) {
  ImageChain chain;
  if (!OpenImageChain(header, &chain)) return 0;
  Base64LineEnd lineEnd = Base64LineEndOf(lfFlag, lineEnds);
  if (file != nullptr) {
    Base64Encoder encoder(lineEnd, Base64ToFile, file);
    if (EncodeChain(chain, &encoder) != NOERROR) {
      AddInLogMessageText("Base64: unable to write the encoded image to its file",
                          nnstatus::kFileIo);
      return 0;
    }
    return encoder.Characters();
  }
  if (out == nullptr || capacity == 0) return 0;
  out[0] = 0;
  if (sink != nullptr) {
    sink->Status = NOERROR;
    // A piece and one more line must fit, or the staging could overflow.
    constexpr DWORD kLineRoom = kBase64LineMax + 3;  // a line, its CR LF and the zero
    if (sink->Deliver == nullptr || sink->PieceSize == 0 || capacity <= kLineRoom ||
        sink->PieceSize > capacity - kLineRoom) {
      AddInLogMessageText("Base64: a %lu-byte buffer cannot stage pieces of %lu bytes",
                          nnstatus::kBadArgument, static_cast<unsigned long>(capacity),
                          static_cast<unsigned long>(sink->PieceSize));
      sink->Status = nnstatus::kBadArgument;
      return 0;
    }
    PieceSink pieces{{out, capacity, 0}, sink};
    Base64Encoder encoder(lineEnd, ToPieces, &pieces);
    if (EncodeChain(chain, &encoder) != NOERROR) {
      out[0] = 0;
      return 0;
    }
    return pieces.buffer.used;
  }
  Base64Buffer buffer{out, capacity, 0};
  Base64Encoder encoder(lineEnd, Base64ToBuffer, &buffer);
  if (EncodeChain(chain, &encoder) != NOERROR) {
    AddInLogMessageText("Base64: image record %lu encodes to more than the %lu-byte buffer holds",
                        nnstatus::kBufferTooSmall, static_cast<unsigned long>(header->Number),
                        static_cast<unsigned long>(capacity));
    out[0] = 0;
    return 0;
  }
  return buffer.used;
}

DWORD Base64ImageLength(const RecordNode* header, int lfFlag, int lineEnds) {
  ImageChain chain;
  if (!OpenImageChain(header, &chain)) return 0;
  return Base64EncodedLength(ImageChainLength(chain), Base64LineEndOf(lfFlag, lineEnds));
}

DWORD Base64Decode(const char* text, BYTE* out, DWORD textLength, DWORD capacity) {
  if (text == nullptr || out == nullptr) return 0;
  const auto* in = reinterpret_cast<const BYTE*>(text);
  DWORD written = 0;
  DWORD accumulator = 0;
  int pendingBits = 0;
  for (DWORD i = 0; i < textLength;) {
    // Four alphabet characters in a row on a group boundary make three
    // bytes at once; a pad, a line end or any other byte takes the
    // character-wise path below.
    if (pendingBits == 0 && textLength - i >= 4 && capacity - written >= 3) {
      const int a = kDecode.value[in[i]], b = kDecode.value[in[i + 1]];
      const int c = kDecode.value[in[i + 2]], d = kDecode.value[in[i + 3]];
      if ((a | b | c | d) >= 0) {
        accumulator = (DWORD(a) << 18) | (DWORD(b) << 12) | (DWORD(c) << 6) | DWORD(d);
        out[written] = static_cast<BYTE>(accumulator >> 16);
        out[written + 1] = static_cast<BYTE>(accumulator >> 8);
        out[written + 2] = static_cast<BYTE>(accumulator);
        written += 3;
        i += 4;
        continue;
      }
    }
    BYTE c = in[i++];
    if (c == kPad) {
      pendingBits = 0;
      accumulator = 0;
      continue;
    }
    int value = kDecode.value[c];
    if (value < 0) continue;
    accumulator = ((accumulator << 6) | static_cast<DWORD>(value)) & 0xFFFFFF;
    pendingBits += 6;
    if (pendingBits < 8) continue;
    pendingBits -= 8;
    if (written == capacity) {
      AddInLogMessageText("Base64: decoded data passes the %lu-byte buffer; the rest is dropped",
                          nnstatus::kBufferTooSmall, static_cast<unsigned long>(capacity));
      return written;
    }
    out[written++] = static_cast<BYTE>(accumulator >> pendingBits);
  }
  return written;
}

int AddBase64ToZip(LSXLsiSession* session, zipstorage* zip, const char* entryName, const char* text,
                   int openNew, int closeEntry, int storeOnly) {
  if (session == nullptr || zip == nullptr || entryName == nullptr || text == nullptr) {
    return nnstatus::kBadArgument;
  }
  std::size_t length = std::strlen(text);
  // Three bytes per four characters at most: refuse what cannot fit.
  if (length / 4 * 3 + 3 > LSXLsiSession::kResultBufferSize) {
    AddInLogMessageText("Base64: entry %s decodes to more than the result buffer holds",
                        nnstatus::kBufferTooSmall, entryName);
    return nnstatus::kBufferTooSmall;
  }
  DWORD n = Base64Decode(text, reinterpret_cast<BYTE*>(session->ResultBuffer), static_cast<DWORD>(length),
                         LSXLsiSession::kResultBufferSize);
  return zip->AddEntry(entryName, session->ResultBuffer, n, openNew, closeEntry, storeOnly);
}

STATUS Base64ToBuffer(void* target, const char* text, DWORD length) {
  auto* b = static_cast<Base64Buffer*>(target);
  if (b->capacity - b->used <= length) return nnstatus::kBufferTooSmall;
  std::memcpy(b->out + b->used, text, length);
  b->used += length;
  b->out[b->used] = 0;
  return NOERROR;
}

STATUS Base64ToFile(void* target, const char* text, DWORD length) {
  return std::fwrite(text, 1, length, static_cast<FILE*>(target)) == length ? NOERROR : nnstatus::kFileIo;
}
