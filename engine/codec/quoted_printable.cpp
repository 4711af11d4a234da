// Quoted-printable encoding of a body.
#include "codec/quoted_printable.h"

#include "session/cpu_features.h"

#include <cstdint>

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

class QpOut {
 public:
  QpOut(char* out, DWORD capacity) : out_(out), capacity_(capacity) {}
  bool Put(const char* text, DWORD n) {
    if (capacity_ - used_ < n) return false;
    for (DWORD i = 0; i < n; ++i) out_[used_++] = text[i];
    return true;
  }
  DWORD Used() const { return used_; }

 private:
  char* out_;
  DWORD capacity_;
  DWORD used_ = 0;
};

}  // namespace

bool QuotedPrintableEncode(const BYTE* bytes, DWORD length, char* out, DWORD capacity, DWORD* written) {
  static const char kHex[] = "0123456789ABCDEF";
  QpOut q(out, capacity);
  DWORD column = 0;
  for (DWORD i = 0; i < length; ++i) {
    BYTE b = bytes[i];
    if (b == '\r' && i + 1 < length && bytes[i + 1] == '\n') continue;
    if (b == '\n') {
      if (!q.Put("\r\n", 2)) return false;
      column = 0;
      continue;
    }
    bool lineEndNext = i + 1 == length || bytes[i + 1] == '\n' || (bytes[i + 1] == '\r' && i + 2 < length && bytes[i + 2] == '\n');
    char piece[3];
    DWORD n;
    if ((b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !lineEndNext)) {
      piece[0] = static_cast<char>(b);
      n = 1;
    } else {
      piece[0] = '=';
      piece[1] = kHex[b >> 4];
      piece[2] = kHex[b & 0xF];
      n = 3;
    }
    // A soft break keeps every line within 76 characters, "=" included.
    if (column + n > kLineMax - 1) {
      if (!q.Put("=\r\n", 3)) return false;
      column = 0;
    }
    if (!q.Put(piece, n)) return false;
    column += n;
  }
  *written = q.Used();
  return true;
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
// bytes as they are (64 on), which then become digits in place. A byte of
// all ones marks the places of a piece that hold low digits, and those that
// hold a byte's first place.
struct RunPieces {
  alignas(64) BYTE index[3][64];
  alignas(64) BYTE lowDigit[3][64];
  alignas(64) BYTE first[3][64];
};
constexpr RunPieces kRunPieces = [] {
  RunPieces t{};
  for (int place = 0; place < 192; ++place) {
    const int byte = place / 3, piece = place / 64, at = place % 64;
    t.index[piece][at] = BYTE(place % 3 == 0 ? byte : 64 + byte);
    t.lowDigit[piece][at] = place % 3 == 2 ? 0xFF : 0;
    t.first[piece][at] = place % 3 == 0 ? 0xFF : 0;
  }
  return t;
}();
// Of each piece, a bit for each place that holds a byte's first place; the
// first byte whose first place lies in the piece.
constexpr std::uint64_t PieceFirsts(int piece) {
  std::uint64_t bits = 0;
  for (int place = 64 * piece; place < 64 * piece + 64; ++place) {
    if (place % 3 == 0) bits |= std::uint64_t{1} << (place - 64 * piece);
  }
  return bits;
}
constexpr std::uint64_t kPieceFirsts[3] = {PieceFirsts(0), PieceFirsts(1), PieceFirsts(2)};
constexpr DWORD kPieceStart[3] = {0, 22, 43};

// What a run needs to know of a byte below 0x80, as bits of its class. The
// top two bits are read as sign bits (of the class, and of it doubled).
constexpr BYTE kClassKnown = 0x80;   // stands for itself or is escaped: printable but "F" and the blank, DEL
constexpr BYTE kClassEscape = 0x40;  // always escaped: "=" and DEL
constexpr BYTE kClassBlank = 1;
constexpr BYTE kClassLineEnd = 2;  // CR, LF and NUL
constexpr BYTE kClassCr = 4;
constexpr BYTE kClassLf = 8;
struct RunClass {
  alignas(64) BYTE low[64];
  alignas(64) BYTE high[64];
};
constexpr RunClass kRunClass = [] {
  BYTE c[128] = {};
  for (int b = '!'; b < 0x7F; ++b) c[b] = kClassKnown;
  c['='] = kClassKnown | kClassEscape;
  c['F'] = 0;
  c[0x7F] = kClassKnown | kClassEscape;
  c[' '] = kClassBlank;
  c[0] = kClassLineEnd;
  c['\r'] = kClassLineEnd | kClassCr;
  c['\n'] = kClassLineEnd | kClassLf;
  RunClass t{};
  for (int b = 0; b < 64; ++b) {
    t.low[b] = c[b];
    t.high[b] = c[64 + b];
  }
  return t;
}();

// One piece of a run: its places from the permute, the digits made, and
// what keep selects of them packed at out. Returns the bytes written.
NN_VBMI2 inline DWORD RunPiece(__m512i bytes, __m512i v, int piece, __m512i digits, std::uint64_t keep, BYTE* out) {
  const __m512i places = _mm512_permutex2var_epi8(bytes, _mm512_load_si512(kRunPieces.index[piece]), v);
  // The nibble of each digit in the low four bits: the low one where the
  // place holds a low digit, else the high one (shifted down by words,
  // which leaves the next byte's bits above it: the table of digits
  // repeats every sixteen bytes, so they pick the same digit).
  const __m512i nibbles = _mm512_ternarylogic_epi32(_mm512_load_si512(kRunPieces.lowDigit[piece]), places,
                                                    _mm512_srli_epi16(places, 4), 0xCA);
  const __m512i hex = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, nibbles, digits);
  const __m512i spread = _mm512_ternarylogic_epi32(_mm512_load_si512(kRunPieces.first[piece]), places, hex, 0xCA);
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, spread));
  return DWORD(__builtin_popcountll(keep));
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
  const __m512i digits = _mm512_load_si512(kDigits);
  const __m512i classLow = _mm512_load_si512(kRunClass.low);
  const __m512i classHigh = _mm512_load_si512(kRunClass.high);
  const __m512i blankBit = _mm512_set1_epi8(kClassBlank), lineEndBit = _mm512_set1_epi8(kClassLineEnd);
  const __m512i crBit = _mm512_set1_epi8(kClassCr), lfBit = _mm512_set1_epi8(kClassLf);
  const __m512i equals = _mm512_set1_epi8('=');
  const bool escapeHigh = (rules & kQpRunEscapeHigh) != 0, pairs = (rules & kQpRunCrLfPairs) != 0;
  DWORD i = 0, o = 0;
  while (length - i > 64 && room - o >= kQuotedPrintableRunRoom) {
    const __m512i v = _mm512_loadu_si512(in + i);
    // Bytes from 0x80 on read the class of their low seven bits: they are
    // set apart by their top bit.
    const __mmask64 highMask = _mm512_movepi8_mask(v);
    const __m512i cls = _mm512_permutex2var_epi8(classLow, v, classHigh);
    __mmask64 escapeMask = _kandn_mask64(highMask, _mm512_movepi8_mask(_mm512_add_epi8(cls, cls)));
    if (escapeHigh) escapeMask = _kor_mask64(escapeMask, highMask);
    const std::uint64_t low = ~std::uint64_t(highMask);
    const BYTE after = in[i + 64];
    const std::uint64_t lineEndNext = (_mm512_test_epi8_mask(cls, lineEndBit) & low) >> 1 |
                                      std::uint64_t(after == '\r' || after == '\n' || after == 0) << 63;
    std::uint64_t known =
        (_mm512_movepi8_mask(cls) | (_mm512_test_epi8_mask(cls, blankBit) & ~lineEndNext)) & low;
    if (escapeHigh) known |= ~low;
    if (pairs) {
      // A CR in the last place has its LF in the next block.
      const std::uint64_t cr = _mm512_test_epi8_mask(cls, crBit) & low &
                               (_mm512_test_epi8_mask(cls, lfBit) & low) >> 1 & ~(std::uint64_t{1} << 63);
      known |= cr | cr << 1;
    }
    const DWORD k = known == ~std::uint64_t{0} ? 64 : DWORD(__builtin_ctzll(~known));
    const std::uint64_t escapes = std::uint64_t(escapeMask) & _bzhi_u64(~std::uint64_t{0}, k);
    if (escapes == 0) {
      _mm512_storeu_si512(out + o, v);
      o += k;
    } else {
      // The digits kept: those of escapes, at the two places after each
      // escape's "="; a piece starts with what its byte before carries over.
      const std::uint64_t f0 = _pdep_u64(escapes, kPieceFirsts[0]);
      const std::uint64_t f1 = _pdep_u64(escapes >> kPieceStart[1], kPieceFirsts[1]);
      const std::uint64_t f2 = _pdep_u64(escapes >> kPieceStart[2], kPieceFirsts[2]);
      std::uint64_t keep0 = kPieceFirsts[0] | f0 << 1 | f0 << 2;
      std::uint64_t keep1 = kPieceFirsts[1] | f1 << 1 | f1 << 2 | f0 >> 62 | f0 >> 63;
      std::uint64_t keep2 = kPieceFirsts[2] | f2 << 1 | f2 << 2 | f1 >> 62;
      if (k < 64) {
        const DWORD places = 3 * k;
        keep0 = _bzhi_u64(keep0, places);
        keep1 = _bzhi_u64(keep1, places > 64 ? places - 64 : 0);
        keep2 = _bzhi_u64(keep2, places > 128 ? places - 128 : 0);
      }
      // What lies past the k bytes taken is not kept, so the escapes of all
      // 64 may be marked.
      const __m512i bytes = _mm512_mask_mov_epi8(v, escapeMask, equals);
      o += RunPiece(bytes, v, 0, digits, keep0, out + o);
      o += RunPiece(bytes, v, 1, digits, keep1, out + o);
      o += RunPiece(bytes, v, 2, digits, keep2, out + o);
    }
    // The next block's place depends on no byte of this one: a block ends
    // the run only now and then.
    if (known != ~std::uint64_t{0}) {
      i += k;
      break;
    }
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
