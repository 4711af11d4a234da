// Base64 encoding and decoding: the streaming encoder, its buffer, file and
// cache sinks, the tolerant decoder and the decoder into a zip entry.
#include "codec/base64.h"

#include "LSXLsiSession.h"
#include "codec/base64_x86.h"
#include "records/image_chain.h"
#include "records/record_list.h"
#include "zipstorage.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstdint>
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

// The two characters of every 12-bit value, the first in the low byte: a
// group of three bytes is two lookups.
struct PairTable {
  std::uint16_t pair[4096];
  constexpr PairTable() : pair() {
    for (int v = 0; v < 4096; ++v) {
      pair[v] = static_cast<std::uint16_t>(static_cast<BYTE>(kAlphabet[v >> 6]) |
                                           static_cast<BYTE>(kAlphabet[v & 0x3F]) << 8);
    }
  }
};
constexpr PairTable kPairs;

// The bits each character puts into its group, one table per place in the
// group: the three bytes of the group are the low three bytes of the OR of
// the four lookups, the first byte lowest. A byte outside the alphabet sets
// bit 24 (kNotInGroup) at every place, so one test of the OR finds it.
constexpr std::uint32_t kNotInGroup = 0x01000000;
struct GroupTables {
  std::uint32_t place[4][256];
  constexpr GroupTables() : place() {
    for (int c = 0; c < 256; ++c) {
      const int v = DecodeValue(static_cast<BYTE>(c));
      if (v < 0) {
        for (auto& table : place) table[c] = kNotInGroup;
        continue;
      }
      const auto u = static_cast<std::uint32_t>(v);
      place[0][c] = u << 2;
      place[1][c] = (u >> 4) | (u & 0x0F) << 12;
      place[2][c] = (u >> 2) << 8 | (u & 0x03) << 22;
      place[3][c] = u << 16;
    }
  }
};
constexpr GroupTables kGroups;

// The group of the four characters at in, kNotInGroup set when one of them
// is not in the alphabet.
inline std::uint32_t DecodeGroup(const BYTE* in) {
  return kGroups.place[0][in[0]] | kGroups.place[1][in[1]] | kGroups.place[2][in[2]] |
         kGroups.place[3][in[3]];
}

// Stores the lowest three, four, six or eight bytes of v at out, lowest
// first. Written out byte by byte so the compiler makes one or two stores of
// them on any byte order.
inline void Store3(char* out, std::uint64_t v) {
  out[0] = static_cast<char>(v);
  out[1] = static_cast<char>(v >> 8);
  out[2] = static_cast<char>(v >> 16);
}
inline void Store4(char* out, std::uint64_t v) {
  Store3(out, v);
  out[3] = static_cast<char>(v >> 24);
}
inline void Store6(char* out, std::uint64_t v) {
  Store4(out, v);
  out[4] = static_cast<char>(v >> 32);
  out[5] = static_cast<char>(v >> 40);
}
inline void Store8(char* out, std::uint64_t v) {
  Store6(out, v);
  out[6] = static_cast<char>(v >> 48);
  out[7] = static_cast<char>(v >> 56);
}

// The eight bytes at in as one number, the first byte highest.
inline std::uint64_t LoadHigh8(const BYTE* in) {
  return std::uint64_t{in[0]} << 56 | std::uint64_t{in[1]} << 48 | std::uint64_t{in[2]} << 40 |
         std::uint64_t{in[3]} << 32 | std::uint64_t{in[4]} << 24 | std::uint64_t{in[5]} << 16 |
         std::uint64_t{in[6]} << 8 | std::uint64_t{in[7]};
}

// The four characters of the group of three bytes at in.
inline void EncodeGroup(const BYTE* in, char* out) {
  const DWORD v = (DWORD{in[0]} << 16) | (DWORD{in[1]} << 8) | in[2];
  Store4(out, kPairs.pair[v >> 12] | std::uint32_t{kPairs.pair[v & 0xFFF]} << 16);
}

// Four characters of each group in w, six bytes read as the top 48 bits of
// an eight-byte number.
inline void EncodeTwoGroups(std::uint64_t w, char* out) {
  Store8(out, std::uint64_t{kPairs.pair[w >> 52]} | std::uint64_t{kPairs.pair[(w >> 40) & 0xFFF]} << 16 |
                  std::uint64_t{kPairs.pair[(w >> 28) & 0xFFF]} << 32 |
                  std::uint64_t{kPairs.pair[(w >> 16) & 0xFFF]} << 48);
}

// The characters of `groups` whole groups of three bytes at in, four per
// group. readable (at least 3 * groups) is how many bytes at in may be
// read: two groups are taken from one eight-byte read wherever the two
// bytes after them may be read too.
void EncodeGroups(const BYTE* in, DWORD groups, DWORD readable, char* out) {
  // Blocks of four groups with the CPU's byte shuffles, where it has them;
  // each block reads 16 bytes.
  const Base64Path path = Base64CurrentPath();
  if (path != Base64Path::kTable && groups >= 4) {
    DWORD blocks = groups / 4;
    if (readable - 12 * blocks < 4) --blocks;
    Base64EncodeBlocks(path, in, blocks, out);
    in += 12 * blocks;
    out += 16 * blocks;
    groups -= 4 * blocks;
    readable -= 12 * blocks;
  }
  DWORD pairs = groups / 2;
  if (pairs != 0 && readable - 6 * pairs < 2) --pairs;
  for (DWORD p = 0; p < pairs; ++p, in += 6, out += 8) EncodeTwoGroups(LoadHigh8(in), out);
  for (DWORD g = 2 * pairs; g < groups; ++g, in += 3, out += 4) EncodeGroup(in, out);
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

// Puts the line end at out; returns the place after it.
char* PutLineEnd(char* out, Base64LineEnd lineEnd) {
  if (lineEnd == Base64LineEnd::kCrLf) *out++ = '\r';
  if (lineEnd != Base64LineEnd::kNone) *out++ = '\n';
  return out;
}

constexpr DWORD kLineGroups = kBase64LineMax / 4;
constexpr DWORD kLineBytes = kLineGroups * 3;
// Bytes the CPU's line encoder reads for each line (57 used).
constexpr DWORD kLineReads = 64;
// Bytes the line encoder may write past the text of its lines: each line
// is written as 80 characters before its line end and the next line
// overwrite the last four.
constexpr DWORD kLineOverwrite = 4;
// Room the encoder's stage keeps after its whole lines: a line being built
// (76 characters, its line end) or one from the line encoder with its
// overwrite. Short of it, the staged lines are delivered.
constexpr DWORD kStageLineRoom = kBase64LineMax + 2 + kLineOverwrite;

// `lines` whole lines of 57 bytes at in, each with its line end, into out;
// readable (at least 57 * lines) is how many bytes at in may be read. The
// CPU's line encoder only takes a line that 7 more readable bytes follow,
// and may write kLineOverwrite bytes past its line end: out must have that
// room after the lines, unless the text of those bytes goes there next.
// Returns the place after the last line end.
char* EncodeLineRun(const BYTE* in, DWORD lines, DWORD readable, Base64LineEnd lineEnd, char* out) {
  // With the CPU's byte shuffles, where it has them, while 7 more bytes
  // may be read after a line (each line reads 64 bytes).
  const Base64Path path = Base64CurrentPath();
  if (path != Base64Path::kTable && readable >= kLineReads) {
    static constexpr char kCrLf[] = "\r\n";
    DWORD fast = (readable - (kLineReads - kLineBytes)) / kLineBytes;
    if (fast > lines) fast = lines;
    const DWORD endLength = LineEndLength(lineEnd);
    Base64EncodeLines(path, in, fast, lineEnd == Base64LineEnd::kLf ? kCrLf + 1 : kCrLf, endLength, out);
    in += fast * kLineBytes;
    readable -= fast * kLineBytes;
    out += fast * (kBase64LineMax + endLength);
    lines -= fast;
  }
  for (; lines != 0; --lines, in += kLineBytes, readable -= kLineBytes) {
    EncodeGroups(in, kLineGroups, readable, out);
    out = PutLineEnd(out + kBase64LineMax, lineEnd);
  }
  return out;
}

// The whole text of length bytes, straight into out, which holds
// Base64EncodedLength of them: the same lines the streaming encoder
// delivers, without staging them. Returns the place after the text.
char* EncodeWhole(const BYTE* in, DWORD length, Base64LineEnd lineEnd, char* out) {
  const DWORD lines = length / kLineBytes;
  out = EncodeLineRun(in, lines, length, lineEnd, out);
  in += lines * kLineBytes;
  length -= lines * kLineBytes;
  if (length == 0) return out;
  const DWORD groups = length / 3;
  EncodeGroups(in, groups, length, out);
  in += groups * 3;
  out += groups * 4;
  if (length % 3 != 0) {
    // The last one or two bytes with their padding.
    const DWORD v = DWORD{in[0]} << 16 | (length % 3 == 2 ? DWORD{in[1]} << 8 : 0);
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 0x3F];
    out[2] = length % 3 == 2 ? kAlphabet[(v >> 6) & 0x3F] : kPad;
    out[3] = kPad;
    out += 4;
  }
  return PutLineEnd(out, lineEnd);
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

// A delivery added to what is staged short of the flush size still fits.
static_assert(kStageFlushAt + kBase64DeliveryMax < LSXLsiSession::kResultBufferSize,
              "the result buffer stages a run and one delivery");

STATUS ToCache(void* target, const char* text, DWORD length) {
  auto* c = static_cast<CacheSink*>(target);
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

// Fills the staging buffer up to a piece and hands each full piece on at
// once; what is short of a piece stays staged. Whatever a delivery holds,
// the buffer never holds more than one piece.
STATUS ToPieces(void* target, const char* text, DWORD length) {
  auto* p = static_cast<PieceSink*>(target);
  Base64Buffer& b = p->buffer;
  const DWORD piece = p->sink->PieceSize;
  while (length != 0) {
    const DWORD n = length < piece - b.used ? length : piece - b.used;
    std::memcpy(b.out + b.used, text, n);
    b.used += n;
    b.out[b.used] = 0;
    text += n;
    length -= n;
    if (b.used < piece) break;
    const STATUS s = p->sink->Deliver(p->sink->Target, b.out, piece);
    if (s != NOERROR) {
      p->sink->Status = s;
      return s;
    }
    b.used = 0;
    b.out[0] = 0;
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
    : lineEnd_(lineEnd), lineBytes_(kBase64LineMax + LineEndLength(lineEnd)), sink_(sink), target_(target) {}

void Base64Encoder::Emit(char c) {
  stage_[staged_ + lineLength_++] = c;
  ++characters_;
}

// The unfinished line becomes a whole one with its line end.
void Base64Encoder::EndLine() {
  char* end = PutLineEnd(stage_ + staged_ + lineLength_, lineEnd_);
  staged_ = static_cast<DWORD>(end - stage_);
  lineLength_ = 0;
  if (kBase64DeliveryMax - staged_ < kStageLineRoom) Deliver();
}

// Hands the staged lines to the sink; an unfinished line moves to the
// stage's start.
STATUS Base64Encoder::Deliver() {
  if (staged_ == 0 || status_ != NOERROR) return status_;
  status_ = sink_(target_, stage_, staged_);
  if (status_ == NOERROR) delivered_ += staged_;
  if (lineLength_ != 0) std::memmove(stage_, stage_ + staged_, lineLength_);
  staged_ = 0;
  return status_;
}

STATUS Base64Encoder::Put(const void* bytes, DWORD length) {
  const auto* in = static_cast<const BYTE*>(bytes);
  DWORD i = 0;
  while (i < length && status_ == NOERROR) {
    // Whole lines in bulk while no line is begun: as many as the input
    // holds and the stage takes.
    if (pendingBits_ == 0 && lineLength_ == 0 && length - i >= kLineBytes) {
      DWORD lines = (length - i) / kLineBytes;
      const DWORD room = (kBase64DeliveryMax - staged_ - kLineOverwrite) / lineBytes_;
      if (lines > room) lines = room;
      EncodeLineRun(in + i, lines, length - i, lineEnd_, stage_ + staged_);
      i += lines * kLineBytes;
      staged_ += lines * lineBytes_;
      characters_ += lines * kBase64LineMax;
      if (kBase64DeliveryMax - staged_ < kStageLineRoom) Deliver();
      continue;
    }
    // Whole groups straight into the line while no bits are pending: the
    // same characters the bit-wise path below gives, four at a time.
    if (pendingBits_ == 0 && length - i >= 3 && kBase64LineMax - lineLength_ >= 4) {
      DWORD groups = (kBase64LineMax - lineLength_) / 4;
      if (groups > (length - i) / 3) groups = (length - i) / 3;
      EncodeGroups(in + i, groups, length - i, stage_ + staged_ + lineLength_);
      i += groups * 3;
      lineLength_ += groups * 4;
      characters_ += groups * 4;
      if (lineLength_ == kBase64LineMax) EndLine();
      continue;
    }
    accumulator_ = (accumulator_ << 8) | in[i++];
    pendingBits_ += 8;
    while (pendingBits_ >= 6) {
      pendingBits_ -= 6;
      Emit(kAlphabet[(accumulator_ >> pendingBits_) & 0x3F]);
      if (lineLength_ == kBase64LineMax) EndLine();
    }
    accumulator_ &= (1u << pendingBits_) - 1;
  }
  return Deliver();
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
      if (lineLength_ == kBase64LineMax) EndLine();
      Emit(kPad);
    }
  }
  if (lineLength_ != 0) EndLine();
  return Deliver();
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
  // The text and its terminating zero must fit; counted in 64 bits, as the
  // length of a huge input passes a DWORD.
  const std::uint64_t groups = length / 3 + (length % 3 != 0 ? 1 : 0);
  const std::uint64_t lines = (groups * 4 + kBase64LineMax - 1) / kBase64LineMax;
  if (groups * 4 + lines * LineEndLength(lineEnd) >= capacity) {
    AddInLogMessageText("Base64: %lu bytes encode to more than the %lu-byte buffer holds",
                        nnstatus::kBufferTooSmall, static_cast<unsigned long>(length),
                        static_cast<unsigned long>(capacity));
    out[0] = 0;
    return 0;
  }
  char* end = EncodeWhole(static_cast<const BYTE*>(bytes), length, lineEnd, out);
  *end = 0;
  return static_cast<DWORD>(end - out);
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
  const Base64Path path = Base64CurrentPath();
  DWORD written = 0;
  DWORD accumulator = 0;
  int pendingBits = 0;
  for (DWORD i = 0; i < textLength;) {
    // Unbroken runs of groups until the first byte outside the alphabet (a
    // line end, a pad, a stray) or the end of the room: with the CPU's byte
    // shuffles where it has them (which also step over line ends between
    // groups), then two groups at a time. A byte outside the alphabet goes
    // straight to the character-wise path, as no group can start with it.
    if (pendingBits == 0 && kDecode.value[in[i]] >= 0) {
      if (path != Base64Path::kTable) {
        DWORD stored = 0;
        i += Base64DecodeRun(path, in + i, textLength - i, out + written, capacity - written, &stored);
        written += stored;
        if (i == textLength) break;
      }
      while (textLength - i >= 8 && capacity - written >= 6) {
        const std::uint32_t first = DecodeGroup(in + i), second = DecodeGroup(in + i + 4);
        if (((first | second) & kNotInGroup) != 0) break;
        Store6(reinterpret_cast<char*>(out + written), first | std::uint64_t{second} << 24);
        written += 6;
        i += 8;
      }
      if (i == textLength) break;
      // Four alphabet characters in a row make three bytes at once; a pad,
      // a line end or any other byte among them takes the character-wise
      // path below.
      if (textLength - i >= 4 && capacity - written >= 3) {
        const std::uint32_t group = DecodeGroup(in + i);
        if ((group & kNotInGroup) == 0) {
          Store3(reinterpret_cast<char*>(out + written), group);
          written += 3;
          i += 4;
          continue;
        }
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
