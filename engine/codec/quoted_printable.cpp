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

// Spread indexes of the k-th block of 16 of a run's 64 bytes: bytes 3i and
// 3i + 1 from the bytes and the high digits (a two-vector permute, where
// 64 on picks the second), byte 3i + 2 from the low digits.
struct RunSpread {
  alignas(64) BYTE bytesAndHigh[4][64];
  alignas(64) BYTE low[4][64];
};
constexpr RunSpread kRunSpread = [] {
  RunSpread t{};
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 16; ++i) {
      t.bytesAndHigh[k][3 * i] = BYTE(16 * k + i);
      t.bytesAndHigh[k][3 * i + 1] = BYTE(64 + 16 * k + i);
      t.low[k][3 * i + 2] = BYTE(16 * k + i);
    }
  }
  return t;
}();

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
  const bool escapeHigh = (rules & kQpRunEscapeHigh) != 0, pairs = (rules & kQpRunCrLfPairs) != 0;
  DWORD i = 0, o = 0;
  while (length - i > 64 && room - o >= kQuotedPrintableRunRoom) {
    const __m512i v = _mm512_loadu_si512(in + i);
    const __m512i next = _mm512_loadu_si512(in + i + 1);
    const __mmask64 eq = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('='));
    const __mmask64 lineEndNext = _mm512_cmpeq_epi8_mask(next, _mm512_set1_epi8('\r')) |
                                  _mm512_cmpeq_epi8_mask(next, _mm512_set1_epi8('\n')) |
                                  _mm512_testn_epi8_mask(next, next);
    std::uint64_t self = _mm512_cmpgt_epu8_mask(v, _mm512_set1_epi8(0x20)) &
                         _mm512_cmplt_epu8_mask(v, _mm512_set1_epi8(0x7F)) &
                         ~(eq | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('F')));
    self |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) & ~lineEndNext;
    if (pairs) {
      // A CR in the last place has its LF in the next block.
      std::uint64_t cr = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')) &
                         _mm512_cmpeq_epi8_mask(next, _mm512_set1_epi8('\n')) & ~(std::uint64_t{1} << 63);
      self |= cr | cr << 1;
    }
    std::uint64_t escapes = eq | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x7F));
    if (escapeHigh) escapes |= _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0x80)));
    const std::uint64_t known = self | escapes;
    const DWORD k = known == ~std::uint64_t{0} ? 64 : DWORD(__builtin_ctzll(~known));
    if (k > 0) {
      if ((escapes & ((k == 64 ? 0 : std::uint64_t{1} << k) - 1)) == 0) {
        _mm512_storeu_si512(out + o, v);
        o += k;
      } else {
        const __m512i high = _mm512_shuffle_epi8(digits, _mm512_and_si512(_mm512_srli_epi16(v, 4), low4));
        const __m512i lowDigits = _mm512_shuffle_epi8(digits, _mm512_and_si512(v, low4));
        for (DWORD b = 0; b < k; b += 16) {
          const DWORD count = k - b < 16 ? k - b : 16;
          const std::uint64_t esc = escapes >> b & 0xFFFFu;
          if (esc == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + b)));
            o += count;
            continue;
          }
          const DWORD block = b / 16;
          __m512i spread = _mm512_permutex2var_epi8(v, _mm512_load_si512(kRunSpread.bytesAndHigh[block]), high);
          spread = _mm512_mask_permutexvar_epi8(spread, kFirstOfThree << 2, _mm512_load_si512(kRunSpread.low[block]),
                                                lowDigits);
          const std::uint64_t firsts = _pdep_u64(esc, kFirstOfThree);
          spread = _mm512_mask_mov_epi8(spread, firsts, _mm512_set1_epi8('='));
          std::uint64_t keep = kFirstOfThree | firsts << 1 | firsts << 2;
          if (count < 16) keep &= (std::uint64_t{1} << (3 * count)) - 1;
          _mm512_storeu_si512(out + o, _mm512_maskz_compress_epi8(keep, spread));
          o += DWORD(__builtin_popcountll(keep));
        }
      }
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
