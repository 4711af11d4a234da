// Quoted-printable encoding of a body.
#include "codec/quoted_printable.h"

#include "session/cpu_features.h"

#include <cstdint>
#include <string>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__)
#define NN_QP_X86 1
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Characters of an encoded line before its soft break "=".
constexpr DWORD kLineMax = 76;

// What quoted-printable does with a byte of content: writes it as it is,
// escapes it, or writes it as it is unless a line's end follows (a blank).
enum : BYTE { kQpEscaped = 0, kQpLiteral = 1, kQpBlank = 2 };
constexpr struct QpKinds {
  BYTE Of[256];
} kQpKinds = [] {
  QpKinds t{};
  for (int b = 33; b <= 126; ++b) t.Of[b] = kQpLiteral;
  t.Of[BYTE{'='}] = kQpEscaped;
  t.Of[BYTE{' '}] = t.Of[BYTE{'\t'}] = kQpBlank;
  return t;
}();

}  // namespace

QpContent QuotedPrintableContentOf(bool textPart, const BYTE* bytes, DWORD length) {
  if (!textPart) return QpContent::kBytes;
  for (DWORD i = 0; i < length; ++i) {
    if (bytes[i] == '\n') return QpContent::kBytes;
    if (bytes[i] != '\r') continue;
    if (length - i < 2 || bytes[i + 1] != '\n') return QpContent::kBytes;
    ++i;
  }
  return QpContent::kTextLines;
}

bool QuotedPrintableEncode(const BYTE* bytes, DWORD length, QpContent content, char* out, DWORD capacity,
                           DWORD* written) {
  static const char kHex[] = "0123456789ABCDEF";
  const bool lines = content == QpContent::kTextLines;
  // Whether a line break of text (a CR LF pair) starts at byte k.
  const auto breakAt = [&](DWORD k) { return lines && length - k >= 2 && bytes[k] == '\r' && bytes[k + 1] == '\n'; };
  DWORD used = 0;
  DWORD column = 0;
  for (DWORD i = 0; i < length; ++i) {
    const BYTE b = bytes[i];
    if (breakAt(i)) {
      if (capacity - used < 2) return false;
      out[used] = '\r';
      out[used + 1] = '\n';
      used += 2;
      column = 0;
      ++i;
      continue;
    }
    // A blank at a line's end is escaped: readers drop trailing blanks. The
    // body's end is a line's end too.
    const BYTE kind = kQpKinds.Of[b];
    const bool literal = kind == kQpLiteral || (kind == kQpBlank && i + 1 != length && !breakAt(i + 1));
    const DWORD n = literal ? 1 : 3;
    // A soft break keeps every line within 76 characters, "=" included.
    const bool soft = column + n > kLineMax - 1;
    if (capacity - used < n + (soft ? 3 : 0)) return false;
    if (soft) {
      out[used] = '=';
      out[used + 1] = '\r';
      out[used + 2] = '\n';
      used += 3;
      column = 0;
    }
    if (literal) {
      out[used] = static_cast<char>(b);
    } else {
      out[used] = '=';
      out[used + 1] = kHex[b >> 4];
      out[used + 2] = kHex[b & 0xF];
    }
    used += n;
    column += n;
  }
  *written = used;
  return true;
}

std::uint64_t QuotedPrintableEncodedMax(std::uint64_t length) { return length * 3 + (length * 3 / 72 + 1) * 3 + 16; }

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string QuotedPrintableDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c != '=') {
      out.push_back(c);
    } else if (n - i > 2 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (n - i > 2 && text[i + 1] == '\r' && text[i + 2] == '\n') {
      i += 2;
    } else if (n - i > 1 && text[i + 1] == '\n') {
      i += 1;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// QuotedPrintableLineFeeds without AVX-512: sixteen bytes a compare with
// SSE2, the rest a byte at a time.
void LineFeedsPortable(const BYTE* text, DWORD length, std::uint64_t* masks) {
  for (DWORD w = 0; w < length; w += 64) {
    std::uint64_t bits = 0;
    DWORD k = 0;
#if defined(__SSE2__)
    for (; k < 64 && length - w - k >= 16; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + w + k));
      bits |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))))) << k;
    }
#endif
    for (; k < 64 && w + k < length; ++k) bits |= std::uint64_t(text[w + k] == '\n') << k;
    masks[w / 64] = bits;
  }
}

}  // namespace

#if NN_QP_X86

namespace {

#define NN_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2")))

// Every third bit of the 48 that three output bytes per input byte take.
constexpr std::uint64_t kFirstOfThree = 0x249249249249ull;

// Each input byte k spread to bytes 3k, 3k + 1, 3k + 2 of a 64-byte lane:
// the byte, its high and its low hex digit, from a vector that holds the
// 16 bytes, then the 16 high digits, then the 16 low digits.
NN_VBMI2 __m512i SpreadIndex() {
  alignas(64) BYTE index[64] = {};
  for (int k = 0; k < 16; ++k) {
    index[3 * k] = BYTE(k);
    index[3 * k + 1] = BYTE(16 + k);
    index[3 * k + 2] = BYTE(32 + k);
  }
  return _mm512_load_si512(index);
}

// A run spreads its 64 bytes to 192 places, three a byte (the byte or
// "=", its high digit, its low digit), in three pieces of 64 places: piece
// j holds places 64 j to 64 j + 63, so bytes 21 and 42 straddle two pieces.
// Each piece takes its bytes from one two-vector permute: the first place
// of a byte from the bytes with "=" for escapes, the two others from the
// escaped bytes as they are and NUL for the others (64 on). NUL is never
// escaped, and never in a run: the places kept are those not NUL. The
// digits are then made in place.
struct RunPieces {
  alignas(64) BYTE index[3][64];
  // A byte of all ones at the places p with p % 3 == r, for r = 0, 1, 2:
  // as 64 is 1 more than a multiple of 3, piece j's first places are those
  // of r = (3 - j) % 3, its low digits those of r = (2 - j + 3) % 3.
  alignas(64) BYTE third[3][64];
};
constexpr RunPieces kRunPieces = [] {
  RunPieces t{};
  for (int place = 0; place < 192; ++place) {
    const int byte = place / 3, piece = place / 64, at = place % 64;
    t.index[piece][at] = BYTE(place % 3 == 0 ? byte : 64 + byte);
  }
  for (int r = 0; r < 3; ++r) {
    for (int at = 0; at < 64; ++at) t.third[r][at] = at % 3 == r ? 0xFF : 0;
  }
  return t;
}();

// What a run needs to know of a byte, as bits of its class. The top two
// bits are read as sign bits (of the class, and of it doubled).
constexpr BYTE kClassKnown = 0x80;   // stands for itself or is escaped: printable but "F" and the blank, DEL
constexpr BYTE kClassEscape = 0x40;  // always escaped: "=" and DEL
constexpr BYTE kClassBlank = 1;
constexpr BYTE kClassLineEnd = 2;  // CR, LF and NUL
constexpr BYTE kClassCr = 4;
constexpr BYTE kClassLf = 8;
// The classes of the bytes below 0x80 (the bytes from 0x80 on take theirs
// from the rules).
struct RunClass {
  alignas(64) BYTE low[64];
  alignas(64) BYTE high[64];
};
constexpr RunClass kRunClass = [] {
  BYTE c[128] = {};
  for (int b = '!'; b < 0x7F; ++b) c[b] = kClassKnown;
  c[BYTE{'='}] = kClassKnown | kClassEscape;
  c[BYTE{'F'}] = 0;
  c[0x7F] = kClassKnown | kClassEscape;
  c[BYTE{' '}] = kClassBlank;
  c[0] = kClassLineEnd;
  c[BYTE{'\r'}] = kClassLineEnd | kClassCr;
  c[BYTE{'\n'}] = kClassLineEnd | kClassLf;
  RunClass t{};
  for (int b = 0; b < 64; ++b) {
    t.low[b] = c[b];
    t.high[b] = c[64 + b];
  }
  return t;
}();

// The vectors a run works with, held in registers for the whole run.
struct RunVectors {
  __m512i classLow, classHigh, highClass, blank, lineEnd, cr, lf, equals, digits;
  __m512i index[3], third[3];
};

// Loads v from a constant as an opaque value: the compiler keeps it in a
// register rather than making it anew in the loop.
NN_VBMI2 inline __m512i Held(const void* bytes) {
  __m512i v = _mm512_load_si512(bytes);
  asm("" : "+v"(v));
  return v;
}
NN_VBMI2 inline __m512i Held(char byte) {
  __m512i v = _mm512_set1_epi8(byte);
  asm("" : "+v"(v));
  return v;
}

// Piece j of a block: its places from the permute of bytes (with "=" for
// escapes) and escaped (the escaped bytes, NUL for the others), the digits
// made, and the places kept of the first `places` packed at out. Returns
// the bytes written.
NN_VBMI2 inline DWORD RunPiece(const RunVectors& r, __m512i bytes, __m512i escaped, int piece, DWORD places,
                               BYTE* out) {
  const __m512i spread = _mm512_permutex2var_epi8(bytes, r.index[piece], escaped);
  std::uint64_t keep = _mm512_test_epi8_mask(spread, spread);
  if (places < DWORD(64 * piece + 64)) keep = _bzhi_u64(keep, places > DWORD(64 * piece) ? places - 64 * piece : 0);
  // The nibble of each digit in the low four bits: the low one where the
  // place holds a low digit, else the high one (shifted down by words,
  // which leaves the next byte's bits above it: the table of digits
  // repeats every sixteen bytes, so they pick the same digit).
  const __m512i lowDigits = r.third[(5 - piece) % 3], firsts = r.third[(3 - piece) % 3];
  const __m512i nibbles = _mm512_ternarylogic_epi32(lowDigits, spread, _mm512_srli_epi16(spread, 4), 0xCA);
  const __m512i hex = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, nibbles, r.digits);
  const __m512i text = _mm512_ternarylogic_epi32(firsts, spread, hex, 0xCA);
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, text));
  return DWORD(__builtin_popcountll(keep));
}

// Writes the first k bytes of the block v, of which escapes are escaped
// and the others stand for themselves; returns the bytes written (stores
// reach 192 bytes past out).
NN_VBMI2 inline DWORD RunBlock(const RunVectors& r, __m512i v, __mmask64 escapes, DWORD k, BYTE* out) {
  if (_ktestz_mask64_u8(escapes, _bzhi_u64(~std::uint64_t{0}, k)) != 0) {
    _mm512_storeu_si512(out, v);
    return k;
  }
  const __m512i bytes = _mm512_mask_mov_epi8(v, escapes, r.equals);
  const __m512i escaped = _mm512_maskz_mov_epi8(escapes, v);
  DWORD n = RunPiece(r, bytes, escaped, 0, 3 * k, out);
  n += RunPiece(r, bytes, escaped, 1, 3 * k, out + n);
  return n + RunPiece(r, bytes, escaped, 2, 3 * k, out + n);
}

}  // namespace

bool QuotedPrintableBlocksAvailable() { return CpuHasAvx512ByteCompress(); }

namespace {

NN_VBMI2 void LineFeedsByMasks(const BYTE* text, DWORD length, std::uint64_t* masks) {
  const __m512i lineFeed = _mm512_set1_epi8('\n');
  DWORD w = 0;
  for (; length - w >= 64; w += 64) {
    masks[w / 64] = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(text + w), lineFeed);
  }
  if (w < length) {
    // A masked load reads none of the bytes its mask leaves out.
    const __mmask64 in = _bzhi_u64(~std::uint64_t{0}, length - w);
    masks[w / 64] = _mm512_mask_cmpeq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, text + w), lineFeed);
  }
}

}  // namespace

void QuotedPrintableLineFeeds(const BYTE* text, DWORD length, std::uint64_t* masks) {
  static const bool byMasks = QuotedPrintableBlocksAvailable();
  if (byMasks) {
    LineFeedsByMasks(text, length, masks);
  } else {
    LineFeedsPortable(text, length, masks);
  }
}

NN_VBMI2 DWORD QuotedPrintableEscapeBlock(const BYTE* in, DWORD count, unsigned escapes, BYTE* out) {
  static const __m512i spread = SpreadIndex();
  const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i low4 = _mm_set1_epi8(0x0F);
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(bytes, 4), low4));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(bytes, low4));
  __m512i all = _mm512_zextsi128_si512(bytes);
  all = _mm512_inserti32x4(all, high, 1);
  all = _mm512_inserti32x4(all, low, 2);
  __m512i spreadOut = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, spread, all);
  // An escaped byte starts with "=" and keeps its two digits; any other
  // keeps only itself.
  const std::uint64_t esc = escapes & 0xFFFFu;
  const std::uint64_t firsts = _pdep_u64(esc, kFirstOfThree);
  spreadOut = _mm512_mask_mov_epi8(spreadOut, firsts, _mm512_set1_epi8('='));
  std::uint64_t keep = kFirstOfThree | firsts << 1 | firsts << 2;
  if (count < 16) keep &= (std::uint64_t{1} << (3 * count)) - 1;
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, spreadOut));
  return static_cast<DWORD>(__builtin_popcountll(keep));
}

NN_VBMI2 DWORD QuotedPrintableRun(const BYTE* in, DWORD length, unsigned rules, BYTE* out, DWORD room,
                                  DWORD* written) {
  alignas(64) static constexpr char kDigits[65] =
      "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  const bool escapeHigh = (rules & kQpRunEscapeHigh) != 0, pairs = (rules & kQpRunCrLfPairs) != 0;
  RunVectors r;
  r.classLow = Held(kRunClass.low);
  r.classHigh = Held(kRunClass.high);
  // The class of every byte from 0x80 on.
  r.highClass = Held(char(escapeHigh ? kClassKnown | kClassEscape : 0));
  r.blank = Held(char(kClassBlank));
  r.lineEnd = Held(char(kClassLineEnd));
  r.cr = Held(char(kClassCr));
  r.lf = Held(char(kClassLf));
  r.equals = Held('=');
  r.digits = Held(kDigits);
  for (int j = 0; j < 3; ++j) {
    r.index[j] = Held(kRunPieces.index[j]);
    r.third[j] = Held(kRunPieces.third[j]);
  }
  DWORD i = 0, o = 0;
  while (length - i > 64 && room - o >= kQuotedPrintableRunRoom) {
    const __m512i v = _mm512_loadu_si512(in + i);
    const __m512i cls =
        _mm512_mask_mov_epi8(_mm512_permutex2var_epi8(r.classLow, v, r.classHigh), _mm512_movepi8_mask(v), r.highClass);
    const __mmask64 escapes = _mm512_movepi8_mask(_mm512_add_epi8(cls, cls));
    // A blank stands for itself unless a line end follows it, the byte
    // after the block included.
    const unsigned after = in[i + 64];
    const std::uint64_t afterEnd = (after < 14) & (0x2401u >> (after & 15));
    const std::uint64_t lineEndNext = _mm512_test_epi8_mask(cls, r.lineEnd) >> 1 | afterEnd << 63;
    std::uint64_t known = _mm512_movepi8_mask(cls) | (_mm512_test_epi8_mask(cls, r.blank) & ~lineEndNext);
    if (pairs) {
      // A CR in the last place has its LF in the next block.
      const std::uint64_t cr = _mm512_test_epi8_mask(cls, r.cr) & _mm512_test_epi8_mask(cls, r.lf) >> 1 &
                               ~(std::uint64_t{1} << 63);
      known |= cr | cr << 1;
    }
    if (known != ~std::uint64_t{0}) {
      // The run ends in this block, at its first byte not taken.
      const DWORD k = DWORD(__builtin_ctzll(~known));
      o += RunBlock(r, v, escapes, k, out + o);
      i += k;
      break;
    }
    o += RunBlock(r, v, escapes, 64, out + o);
    i += 64;
  }
  *written = o;
  return i;
}

#else

bool QuotedPrintableBlocksAvailable() { return false; }

void QuotedPrintableLineFeeds(const BYTE* text, DWORD length, std::uint64_t* masks) {
  LineFeedsPortable(text, length, masks);
}

DWORD QuotedPrintableRun(const BYTE*, DWORD, unsigned, BYTE*, DWORD, DWORD* written) {
  *written = 0;
  return 0;
}

DWORD QuotedPrintableEscapeBlock(const BYTE*, DWORD, unsigned, BYTE*) { return 0; }

#endif
