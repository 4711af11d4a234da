// Quoted-printable encoding of a body.
#include "codec/quoted_printable.h"

#include "session/cpu_features.h"

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define NN_QP_X86 1
#include <immintrin.h>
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
// The indexes of each piece: the byte and the high digit from a two-vector
// permute (64 on picks the digits), the low digit from a permute of its own.
struct RunPieces {
  alignas(64) BYTE bytesAndHigh[3][64];
  alignas(64) BYTE low[3][64];
};
constexpr RunPieces kRunPieces = [] {
  RunPieces t{};
  for (int place = 0; place < 192; ++place) {
    const int byte = place / 3;
    t.bytesAndHigh[place / 64][place % 64] = BYTE(place % 3 == 1 ? 64 + byte : byte);
    t.low[place / 64][place % 64] = BYTE(byte);
  }
  return t;
}();
// Of each piece, a bit for each place that holds a byte's first place, and
// for each that holds a low digit; the first byte whose first place lies in
// the piece.
constexpr std::uint64_t PieceBits(int piece, int third) {
  std::uint64_t bits = 0;
  for (int place = 64 * piece; place < 64 * piece + 64; ++place) {
    if (place % 3 == third) bits |= std::uint64_t{1} << (place - 64 * piece);
  }
  return bits;
}
constexpr std::uint64_t kPieceFirsts[3] = {PieceBits(0, 0), PieceBits(1, 0), PieceBits(2, 0)};
constexpr std::uint64_t kPieceLowDigits[3] = {PieceBits(0, 2), PieceBits(1, 2), PieceBits(2, 2)};
constexpr DWORD kPieceStart[3] = {0, 22, 43};

// What a run needs to know of a byte below 0x80, as bits of its class.
constexpr BYTE kClassAlone = 1;    // stands for itself: printable but "=", "F" and the blank
constexpr BYTE kClassEscape = 2;   // always escaped: "=" and DEL
constexpr BYTE kClassBlank = 4;
constexpr BYTE kClassLineEnd = 8;  // CR, LF and NUL
constexpr BYTE kClassCr = 16;
constexpr BYTE kClassLf = 32;
struct RunClass {
  alignas(64) BYTE low[64];
  alignas(64) BYTE high[64];
};
constexpr RunClass kRunClass = [] {
  BYTE c[128] = {};
  for (int b = '!'; b < 0x7F; ++b) c[b] = kClassAlone;
  c['='] = kClassEscape;
  c['F'] = 0;
  c[0x7F] = kClassEscape;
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

// The bytes whose class has any of bits.
NN_VBMI2 inline std::uint64_t ClassHas(__m512i cls, BYTE bits) {
  return _mm512_test_epi8_mask(cls, _mm512_set1_epi8(char(bits)));
}

}  // namespace

bool QuotedPrintableBlocksAvailable() { return CpuHasAvx512ByteCompress(); }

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
  const __m512i low4 = _mm512_set1_epi8(0x0F);
  const __m512i classLow = _mm512_load_si512(kRunClass.low);
  const __m512i classHigh = _mm512_load_si512(kRunClass.high);
  const __m512i spread0 = _mm512_load_si512(kRunPieces.bytesAndHigh[0]);
  const __m512i spread1 = _mm512_load_si512(kRunPieces.bytesAndHigh[1]);
  const __m512i spread2 = _mm512_load_si512(kRunPieces.bytesAndHigh[2]);
  const __m512i lowIndex0 = _mm512_load_si512(kRunPieces.low[0]);
  const __m512i lowIndex1 = _mm512_load_si512(kRunPieces.low[1]);
  const __m512i lowIndex2 = _mm512_load_si512(kRunPieces.low[2]);
  const bool escapeHigh = (rules & kQpRunEscapeHigh) != 0, pairs = (rules & kQpRunCrLfPairs) != 0;
  DWORD i = 0, o = 0;
  while (length - i > 64 && room - o >= kQuotedPrintableRunRoom) {
    const __m512i v = _mm512_loadu_si512(in + i);
    // Bytes from 0x80 on read the class of their low seven bits: they are
    // set apart by their top bit.
    const std::uint64_t high = _mm512_movepi8_mask(v);
    const __m512i cls = _mm512_permutex2var_epi8(classLow, v, classHigh);
    const std::uint64_t low = ~high;
    const BYTE after = in[i + 64];
    const std::uint64_t lineEnd = ClassHas(cls, kClassLineEnd) & low;
    const std::uint64_t lineEndNext =
        lineEnd >> 1 | std::uint64_t(after == '\r' || after == '\n' || after == 0) << 63;
    std::uint64_t known = (ClassHas(cls, kClassAlone | kClassEscape) | (ClassHas(cls, kClassBlank) & ~lineEndNext)) & low;
    std::uint64_t escapes = ClassHas(cls, kClassEscape) & low;
    if (escapeHigh) {
      known |= high;
      escapes |= high;
    }
    if (pairs) {
      // A CR in the last place has its LF in the next block.
      const std::uint64_t cr = ClassHas(cls, kClassCr) & low & (ClassHas(cls, kClassLf) & low) >> 1 & ~(std::uint64_t{1} << 63);
      known |= cr | cr << 1;
    }
    const DWORD k = known == ~std::uint64_t{0} ? 64 : DWORD(__builtin_ctzll(~known));
    const std::uint64_t taken = _bzhi_u64(~std::uint64_t{0}, k);
    escapes &= taken;
    if (escapes == 0) {
      _mm512_storeu_si512(out + o, v);
      o += k;
    } else {
      // The 64 bytes spread to three bytes each make three vectors of 64:
      // the byte (or "=" for an escape), its high and its low digit. Each
      // is packed with one compress to what the bytes write.
      const __m512i bytes = _mm512_mask_mov_epi8(v, escapes, _mm512_set1_epi8('='));
      const __m512i highDigits = _mm512_shuffle_epi8(digits, _mm512_and_si512(_mm512_srli_epi16(v, 4), low4));
      const __m512i lowDigits = _mm512_shuffle_epi8(digits, _mm512_and_si512(v, low4));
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
      __m512i s0 = _mm512_permutex2var_epi8(bytes, spread0, highDigits);
      __m512i s1 = _mm512_permutex2var_epi8(bytes, spread1, highDigits);
      __m512i s2 = _mm512_permutex2var_epi8(bytes, spread2, highDigits);
      s0 = _mm512_mask_permutexvar_epi8(s0, kPieceLowDigits[0], lowIndex0, lowDigits);
      s1 = _mm512_mask_permutexvar_epi8(s1, kPieceLowDigits[1], lowIndex1, lowDigits);
      s2 = _mm512_mask_permutexvar_epi8(s2, kPieceLowDigits[2], lowIndex2, lowDigits);
      _mm512_storeu_si512(out + o, _mm512_maskz_compress_epi8(keep0, s0));
      o += DWORD(__builtin_popcountll(keep0));
      _mm512_storeu_si512(out + o, _mm512_maskz_compress_epi8(keep1, s1));
      o += DWORD(__builtin_popcountll(keep1));
      _mm512_storeu_si512(out + o, _mm512_maskz_compress_epi8(keep2, s2));
      o += DWORD(__builtin_popcountll(keep2));
    }
    i += k;
    if (k < 64) break;
  }
  *written = o;
  return i;
}

#else

bool QuotedPrintableBlocksAvailable() { return false; }

DWORD QuotedPrintableRun(const BYTE*, DWORD, unsigned, BYTE*, DWORD, DWORD* written) {
  *written = 0;
  return 0;
}

DWORD QuotedPrintableEscapeBlock(const BYTE*, DWORD, unsigned, BYTE*) { return 0; }

#endif
