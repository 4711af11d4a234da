// Base64 blocks with SSSE3 and AVX2 byte shuffles, compiled for those
// instruction sets function by function and run only where the CPU has
// them (checked once, at the first use).
//
// Encoding a block: a shuffle puts each group's bytes b0 b1 b2 into a
// 32-bit lane as b1 b0 b2 b1; two masks and two 16-bit multiplies move the
// four 6-bit values into the lane's four bytes; a value becomes its
// character by adding an offset that depends only on its range (A-Z, a-z,
// 0-9, "+", "/"), the range found with a saturating subtract and a compare
// and the offset looked up with a shuffle.
//
// Decoding a block: each character is checked by its two nibbles, one
// table per nibble holding a bit per kind of fault (the AND of the two
// lookups is zero only for the 64 alphabet characters); the value is the
// character plus an offset looked up by its high nibble ("/" and "+" share
// one, told apart by a compare). Two multiply-adds join four values into
// 24 bits and a shuffle packs the lanes' three bytes together.
#include "codec/base64_x86.h"

#include "session/cpu_features.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define NN_BASE64_X86 1
#include <immintrin.h>
#endif

namespace {

// The path in use; kUnchosen until the first call picks one.
constexpr BYTE kUnchosen = 0xFF;
std::atomic<BYTE> g_path{kUnchosen};

#if NN_BASE64_X86

// -- the tables ------------------------------------------------------------------

// Faults a character's nibbles can show, one bit each: a low nibble that
// is neither "+" nor "/" after high nibble 2, past "9" after 3, the "@"
// before "A" or the "`" before "a" (low nibble 0 after 4 or 6), past "Z"
// or "z" (beyond A after 5 or 7); bit 0x10 is set for every low nibble and
// taken by every high nibble with no alphabet character at all.
constexpr BYTE kNotPlusSlash = 0x01, kPastDigits = 0x02, kLowZero = 0x04, kPastLetters = 0x08,
               kNoAlphabet = 0x10;

struct alignas(32) NibbleTables {
  signed char low[32];   // faults by low nibble, twice (one per AVX2 lane)
  signed char high[32];  // faults by high nibble
  signed char offset[32];  // value minus character by high nibble; index 1 for "/"
  constexpr NibbleTables() : low(), high(), offset() {
    for (int n = 0; n < 32; ++n) {
      const int l = n & 15;
      low[n] = static_cast<signed char>(kNoAlphabet | (l != 0xB && l != 0xF ? kNotPlusSlash : 0) |
                                        (l > 9 ? kPastDigits : 0) | (l == 0 ? kLowZero : 0) |
                                        (l > 0xA ? kPastLetters : 0));
      const int h = n & 15;
      high[n] = static_cast<signed char>(h == 2                ? kNotPlusSlash
                                         : h == 3              ? kPastDigits
                                         : h == 4 || h == 6    ? kLowZero
                                         : h == 5 || h == 7    ? kPastLetters
                                                               : kNoAlphabet);
      offset[n] = static_cast<signed char>(h == 1               ? 63 - '/'
                                           : h == 2             ? 62 - '+'
                                           : h == 3             ? 52 - '0'
                                           : h == 4 || h == 5   ? 0 - 'A'
                                           : h == 6 || h == 7   ? 26 - 'a'
                                                                : 0);
    }
  }
};
constexpr NibbleTables kNibbles;

// Character minus value by the range index the encoder computes: 0 for
// a-z, 1-10 for 0-9, 11 for "+", 12 for "/", 13 for A-Z; twice.
struct alignas(32) RangeOffsets {
  signed char offset[32];
  constexpr RangeOffsets() : offset() {
    for (int n = 0; n < 32; ++n) {
      const int r = n & 15;
      offset[n] = static_cast<signed char>(r == 0    ? 'a' - 26
                                           : r <= 10 ? '0' - 52
                                           : r == 11 ? '+' - 62
                                           : r == 12 ? '/' - 63
                                           : r == 13 ? 'A' - 0
                                                     : 0);
    }
  }
};
constexpr RangeOffsets kRanges;

// -- SSSE3 -----------------------------------------------------------------------

#define NN_SSSE3 __attribute__((target("ssse3")))
#define NN_AVX2 __attribute__((target("avx2")))

NN_SSSE3 inline __m128i Load16(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// The sixteen characters of the four groups in the low 12 bytes of bytes.
NN_SSSE3 inline __m128i EncodeChars(__m128i bytes) {
  const __m128i spread =
      _mm_shuffle_epi8(bytes, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  // First and third values: the top six bits of b0, then b1's low four
  // with b2's top two, each shifted down to the bottom of its byte pair.
  const __m128i ac = _mm_mulhi_epu16(_mm_and_si128(spread, _mm_set1_epi32(0x0FC0FC00)),
                                     _mm_set1_epi32(0x04000040));
  // Second and fourth: b0's low two with b1's top four, and b2's low six,
  // each shifted up to the high byte of its pair.
  const __m128i bd = _mm_mullo_epi16(_mm_and_si128(spread, _mm_set1_epi32(0x003F03F0)),
                                     _mm_set1_epi32(0x01000010));
  const __m128i values = _mm_or_si128(ac, bd);
  __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
  const __m128i capital = _mm_cmpgt_epi8(_mm_set1_epi8(26), values);
  range = _mm_or_si128(range, _mm_and_si128(capital, _mm_set1_epi8(13)));
  return _mm_add_epi8(values, _mm_shuffle_epi8(Load16(kRanges.offset), range));
}

NN_SSSE3 inline void EncodeSsse3(const BYTE* in, DWORD blocks, char* out) {
  for (DWORD k = 0; k < blocks; ++k, in += 12, out += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), EncodeChars(Load16(in)));
  }
}

NN_SSSE3 void EncodeLinesSsse3(const BYTE* in, DWORD lines, const char* lineEnd, DWORD lineEndLength,
                               char* out) {
  for (DWORD k = 0; k < lines; ++k, in += 57, out += 76 + lineEndLength) {
    EncodeSsse3(in, 5, out);
    std::memcpy(out + 76, lineEnd, 2);
  }
}

// The values of the sixteen characters in text, with a lane of faults
// that is zero only when each of them is in the alphabet.
NN_SSSE3 inline __m128i DecodeValues(__m128i text, __m128i* faults) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), nibble);
  const __m128i low = _mm_and_si128(text, nibble);
  *faults = _mm_and_si128(_mm_shuffle_epi8(Load16(kNibbles.low), low),
                          _mm_shuffle_epi8(Load16(kNibbles.high), high));
  const __m128i index = _mm_add_epi8(high, _mm_cmpeq_epi8(text, _mm_set1_epi8('/')));
  return _mm_add_epi8(text, _mm_shuffle_epi8(Load16(kNibbles.offset), index));
}

// Four values per lane joined into the lane's 24 bits, first value highest.
NN_SSSE3 inline __m128i JoinValues(__m128i values) {
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
  return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
}

// The twelve bytes of four joined lanes, in order, in the low 12 bytes.
NN_SSSE3 inline __m128i PackLanes(__m128i joined) {
  return _mm_shuffle_epi8(joined, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

NN_SSSE3 inline void Store12(BYTE* out, __m128i bytes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  const int last = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
  std::memcpy(out + 8, &last, 4);
}

// Decoding state of a run: text bytes taken, bytes stored.
struct Run {
  DWORD taken = 0;
  DWORD stored = 0;
};

// One block of 16 characters at the run's place: whole, or the whole
// groups before its first byte outside the alphabet and, when that byte
// starts a group, the line ends (CR, LF) from there, which the table code
// would skip as well. False when the run ends here (a pad, a stray, a group
// broken by a line end, the text's or the room's end).
NN_SSSE3 inline bool DecodeBlock(const BYTE* in, DWORD length, BYTE* out, DWORD room, Run& r) {
  if (length - r.taken < 16 || room - r.stored < 12) return false;
  __m128i faults;
  const __m128i values = DecodeValues(Load16(in + r.taken), &faults);
  const int plain = _mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128()));
  const __m128i bytes = PackLanes(JoinValues(values));
  if (plain == 0xFFFF) {
    Store12(out + r.stored, bytes);
    r.taken += 16;
    r.stored += 12;
    return true;
  }
  const DWORD first = DWORD(__builtin_ctz(~plain));
  if (first == 12) {
    // The end of a line of 76 characters, the common case: its last three
    // groups and one line end (CR LF or LF), taken at once.
    const BYTE* end = in + r.taken + 12;
    const DWORD endLength = end[0] == '\n' ? 1 : end[0] == '\r' && end[1] == '\n' ? 2 : 0;
    if (endLength != 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r.stored), bytes);
      out[r.stored + 8] = static_cast<BYTE>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
      r.taken += 12 + endLength;
      r.stored += 9;
      return true;
    }
  }
  const DWORD groups = first / 4;
  alignas(16) BYTE staged[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(staged), bytes);
  for (DWORD k = 0; k < 3 * groups; ++k) out[r.stored + k] = staged[k];
  r.taken += 4 * groups;
  r.stored += 3 * groups;
  if (first % 4 != 0) return false;
  const DWORD from = r.taken;
  while (r.taken < length && (in[r.taken] == '\r' || in[r.taken] == '\n')) ++r.taken;
  return r.taken != from;
}

NN_SSSE3 DWORD DecodeSsse3(const BYTE* in, DWORD length, BYTE* out, DWORD room, DWORD* stored) {
  Run r;
  while (DecodeBlock(in, length, out, room, r)) {
  }
  *stored = r.stored;
  return r.taken;
}

// -- AVX2: the same steps on two lanes of 128 bits ---------------------------------

NN_AVX2 inline __m256i Load32(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

NN_AVX2 inline __m256i EncodeChars(__m256i bytes) {
  const __m256i spread = _mm256_shuffle_epi8(
      bytes, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5,
                              4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(spread, _mm256_set1_epi32(0x0FC0FC00)),
                                        _mm256_set1_epi32(0x04000040));
  const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(spread, _mm256_set1_epi32(0x003F03F0)),
                                        _mm256_set1_epi32(0x01000010));
  const __m256i values = _mm256_or_si256(ac, bd);
  __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
  const __m256i capital = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
  range = _mm256_or_si256(range, _mm256_and_si256(capital, _mm256_set1_epi8(13)));
  return _mm256_add_epi8(values, _mm256_shuffle_epi8(Load32(kRanges.offset), range));
}

NN_AVX2 inline void EncodeAvx2(const BYTE* in, DWORD blocks, char* out) {
  // Two blocks per step: the low lane takes in[0..15], the high lane
  // in[12..27], each using its first 12 bytes.
  DWORD k = 0;
  for (; k + 2 <= blocks; k += 2, in += 24, out += 32) {
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), EncodeChars(bytes));
  }
  if (k < blocks) EncodeSsse3(in, 1, out);
}

NN_AVX2 void EncodeLinesAvx2(const BYTE* in, DWORD lines, const char* lineEnd, DWORD lineEndLength,
                             char* out) {
  for (DWORD k = 0; k < lines; ++k, in += 57, out += 76 + lineEndLength) {
    EncodeAvx2(in, 5, out);
    std::memcpy(out + 76, lineEnd, 2);
  }
}

// Two blocks at once while both are whole; a block with anything else in
// it goes through the one-block step.
NN_AVX2 DWORD DecodeAvx2(const BYTE* in, DWORD length, BYTE* out, DWORD room, DWORD* stored) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i lowFaults = Load32(kNibbles.low), highFaults = Load32(kNibbles.high);
  const __m256i offsets = Load32(kNibbles.offset);
  Run r;
  for (;;) {
    if (length - r.taken >= 32 && room - r.stored >= 24) {
      const __m256i text = Load32(in + r.taken);
      const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
      const __m256i low = _mm256_and_si256(text, nibble);
      const __m256i faults = _mm256_and_si256(_mm256_shuffle_epi8(lowFaults, low),
                                              _mm256_shuffle_epi8(highFaults, high));
      if (_mm256_testz_si256(faults, faults)) {
        const __m256i index = _mm256_add_epi8(high, _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/')));
        const __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, index));
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i joined = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i packed = _mm256_shuffle_epi8(
            joined, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0,
                                     6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
        Store12(out + r.stored, _mm256_castsi256_si128(packed));
        Store12(out + r.stored + 12, _mm256_extracti128_si256(packed, 1));
        r.taken += 32;
        r.stored += 24;
        continue;
      }
    }
    if (!DecodeBlock(in, length, out, room, r)) break;
  }
  *stored = r.stored;
  return r.taken;
}

// -- AVX-512 byte permutes: 48 bytes to 64 characters and back ------------------------
//
// Encoding: a permute puts each group's bytes into a 32-bit lane as the
// SSSE3 shuffle does; a multishift takes each character's six bits out of
// the lane into its own byte (the two bits above them are left over, and
// the lookup, a permute of the alphabet by the low six bits of each byte,
// ignores them).
//
// Decoding: one two-register permute looks up the value of each character
// by its low seven bits, 0x80 for a byte that is no alphabet character; OR
// with the character sets the top bit of every fault, bytes from 0x80 up
// included, and the top bits are the mask of faults. Two multiply-adds join
// four values as above and a permute packs the 48 bytes together.

#define NN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

struct alignas(64) Avx512Tables {
  BYTE spread[64];      // group k's bytes b1 b0 b2 b1 into lane k (groups 0-15)
  BYTE spreadTail[64];  // the same for groups 16-18 of a line, into lanes 0-2
  BYTE shifts[64];      // the bit offset of each character in its lane's quad word
  char alphabet[64];
  BYTE values[128];     // value of each 7-bit character, 0x80 outside the alphabet
  BYTE pack[64];        // lane k's three bytes to bytes 3k..3k+2, first byte first
  constexpr Avx512Tables() : spread(), spreadTail(), shifts(), alphabet(), values(), pack() {
    constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr BYTE kOrder[4] = {1, 0, 2, 1};
    constexpr BYTE kShift[8] = {10, 4, 22, 16, 42, 36, 54, 48};
    for (int n = 0; n < 64; ++n) {
      const int lane = n / 4;
      spread[n] = static_cast<BYTE>(3 * lane + kOrder[n % 4]);
      spreadTail[n] = lane < 3 ? static_cast<BYTE>(48 + 3 * lane + kOrder[n % 4]) : 0;
      shifts[n] = kShift[n % 8];
      alphabet[n] = kChars[n];
      pack[n] = n < 48 ? static_cast<BYTE>(4 * (n / 3) + 2 - n % 3) : 0;
    }
    for (int c = 0; c < 128; ++c) values[c] = 0x80;
    for (int v = 0; v < 64; ++v) values[static_cast<BYTE>(kChars[v])] = static_cast<BYTE>(v);
  }
};
constexpr Avx512Tables kAvx512;

NN_AVX512 inline __m512i Load64(const void* p) { return _mm512_loadu_si512(p); }

// Every byte; the masked forms of the operations below keep GCC from
// warning about the unmasked forms' undefined start values.
constexpr __mmask64 kAll = ~__mmask64{0};

// The 64 characters of the groups the byte positions of spread take from
// bytes.
NN_AVX512 inline __m512i EncodeChars64(__m512i bytes, __m512i spread) {
  const __m512i lanes = _mm512_maskz_permutexvar_epi8(kAll, spread, bytes);
  const __m512i sixBits = _mm512_maskz_multishift_epi64_epi8(kAll, Load64(kAvx512.shifts), lanes);
  return _mm512_maskz_permutexvar_epi8(kAll, sixBits, Load64(kAvx512.alphabet));
}

// Each line: its first 48 bytes as 64 characters, its last 9 as 12
// characters with the line end blended in after them, stored to the line
// end's last byte. The line's 64 bytes are read at once.
NN_AVX512 void EncodeLinesAvx512(const BYTE* in, DWORD lines, const char* lineEnd, DWORD lineEndLength,
                                 char* out) {
  const __m512i spread = Load64(kAvx512.spread), spreadTail = Load64(kAvx512.spreadTail);
  const __mmask64 endMask = ((__mmask64{1} << lineEndLength) - 1) << 12;
  const __mmask64 tailMask = (__mmask64{1} << (12 + lineEndLength)) - 1;
  const __m512i endChars = _mm512_maskz_set1_epi16(
      0x40, static_cast<short>(BYTE(lineEnd[0]) | (lineEndLength > 1 ? BYTE(lineEnd[1]) << 8 : 0)));
  for (DWORD k = 0; k < lines; ++k, in += 57, out += 76 + lineEndLength) {
    const __m512i bytes = Load64(in);
    _mm512_storeu_si512(out, EncodeChars64(bytes, spread));
    _mm512_mask_storeu_epi8(out + 64, tailMask,
                            _mm512_mask_blend_epi8(endMask, EncodeChars64(bytes, spreadTail), endChars));
  }
}

// The values of 64 characters; *faults gets a bit for each that is not in
// the alphabet.
NN_AVX512 inline __m512i DecodeValues64(__m512i text, __mmask64* faults) {
  const __m512i values =
      _mm512_permutex2var_epi8(Load64(kAvx512.values), text, Load64(kAvx512.values + 64));
  *faults = _mm512_movepi8_mask(_mm512_or_si512(values, text));
  return values;
}

// The 48 bytes of 64 values, in order, in the low 48 bytes.
NN_AVX512 inline __m512i JoinAndPack64(__m512i values) {
  const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
  const __m512i joined = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
  return _mm512_maskz_permutexvar_epi8(kAll, Load64(kAvx512.pack), joined);
}

// Lines of 76 characters and their line end (CR LF or LF) go whole while
// they come, and so do blocks of 64 alphabet characters: the next load's
// place is known before the block is checked. Anything else goes a block
// of up to 64 characters at a time: its whole groups before the first byte
// outside the alphabet and, when that byte starts a group, the bytes
// outside the alphabet from there, which the table code skips as well (at
// a group's start a pad changes nothing either). Stops at a group broken
// by such a byte, at the text's end and where the room ends.
NN_AVX512 DWORD DecodeAvx512(const BYTE* in, DWORD length, BYTE* out, DWORD room, DWORD* stored) {
  constexpr __mmask64 k48 = (__mmask64{1} << 48) - 1;
  Run r;
  for (;;) {
    const DWORD left = length - r.taken, roomLeft = room - r.stored;
    if (left >= 80 && roomLeft >= 57) {
      __mmask64 faults;
      const __m512i values = DecodeValues64(Load64(in + r.taken), &faults);
      if (faults == 0) {
        _mm512_mask_storeu_epi8(out + r.stored, k48, JoinAndPack64(values));
        __mmask64 tailFaults;
        const __m512i tailValues = DecodeValues64(
            _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r.taken + 64))),
            &tailFaults);
        const bool crLf = (tailFaults & 0x3FFF) == 0x3000;
        if (crLf || (tailFaults & 0x1FFF) == 0x1000) {
          _mm512_mask_storeu_epi8(out + r.stored + 48, 0x1FF, JoinAndPack64(tailValues));
          r.taken += crLf ? 78 : 77;
          r.stored += 57;
        } else {
          r.taken += 64;
          r.stored += 48;
        }
        continue;
      }
    }
    if (left == 0 || roomLeft < 3) break;
    const __mmask64 present = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    __mmask64 faults;
    const __m512i values = DecodeValues64(_mm512_maskz_loadu_epi8(present, in + r.taken), &faults);
    faults &= present;
    const DWORD end = left >= 64 ? 64 : left;
    const DWORD first = faults == 0 ? end : DWORD(__builtin_ctzll(faults));
    DWORD groups = first / 4;
    if (groups > roomLeft / 3) groups = roomLeft / 3;
    if (groups != 0) {
      _mm512_mask_storeu_epi8(out + r.stored, (__mmask64{1} << (3 * groups)) - 1, JoinAndPack64(values));
      r.taken += 4 * groups;
      r.stored += 3 * groups;
    }
    if (groups != first / 4 || first % 4 != 0 || first == left) break;
    if (first == end) continue;
    // The faults from first on: skipped up to the first alphabet character
    // or the block's end.
    const __mmask64 from = faults >> first;
    r.taken += ~from == 0 ? end - first : DWORD(__builtin_ctzll(~from));
  }
  *stored = r.stored;
  return r.taken;
}

bool CpuRuns(Base64Path path) {
  __builtin_cpu_init();
  switch (path) {
    case Base64Path::kTable:
      return true;
    case Base64Path::kSsse3:
      return __builtin_cpu_supports("ssse3");
    case Base64Path::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Base64Path::kAvx512:
      return CpuHasAvx512BytePermute();
  }
  return false;
}

#else

bool CpuRuns(Base64Path path) { return path == Base64Path::kTable; }

#endif

}  // namespace

bool Base64PathAvailable(Base64Path path) { return CpuRuns(path); }

Base64Path Base64CurrentPath() {
  BYTE path = g_path.load(std::memory_order_relaxed);
  if (path == kUnchosen) {
    Base64Path best = Base64Path::kTable;
    for (Base64Path p : {Base64Path::kSsse3, Base64Path::kAvx2, Base64Path::kAvx512}) {
      if (CpuRuns(p)) best = p;
    }
    path = static_cast<BYTE>(best);
    g_path.store(path, std::memory_order_relaxed);
  }
  return static_cast<Base64Path>(path);
}

bool Base64UsePath(Base64Path path) {
  if (!CpuRuns(path)) return false;
  g_path.store(static_cast<BYTE>(path), std::memory_order_relaxed);
  return true;
}

void Base64EncodeBlocks(Base64Path path, const BYTE* in, DWORD blocks, char* out) {
#if NN_BASE64_X86
  switch (path) {
    case Base64Path::kTable:
      return;
    case Base64Path::kSsse3:
      EncodeSsse3(in, blocks, out);
      return;
    case Base64Path::kAvx2:
    case Base64Path::kAvx512:
      EncodeAvx2(in, blocks, out);
      return;
  }
#else
  (void)path, (void)in, (void)blocks, (void)out;
#endif
}

void Base64EncodeLines(Base64Path path, const BYTE* in, DWORD lines, const char* lineEnd,
                       DWORD lineEndLength, char* out) {
#if NN_BASE64_X86
  switch (path) {
    case Base64Path::kTable:
      return;
    case Base64Path::kSsse3:
      EncodeLinesSsse3(in, lines, lineEnd, lineEndLength, out);
      return;
    case Base64Path::kAvx2:
      EncodeLinesAvx2(in, lines, lineEnd, lineEndLength, out);
      return;
    case Base64Path::kAvx512:
      EncodeLinesAvx512(in, lines, lineEnd, lineEndLength, out);
      return;
  }
#else
  (void)path, (void)in, (void)lines, (void)lineEnd, (void)lineEndLength, (void)out;
#endif
}

DWORD Base64DecodeRun(Base64Path path, const BYTE* in, DWORD length, BYTE* out, DWORD room,
                      DWORD* stored) {
  *stored = 0;
#if NN_BASE64_X86
  switch (path) {
    case Base64Path::kTable:
      return 0;
    case Base64Path::kSsse3:
      return DecodeSsse3(in, length, out, room, stored);
    case Base64Path::kAvx2:
      return DecodeAvx2(in, length, out, room, stored);
    case Base64Path::kAvx512:
      return DecodeAvx512(in, length, out, room, stored);
  }
#else
  (void)path, (void)in, (void)length, (void)out, (void)room;
#endif
  return 0;
}
