// What the output pipeline's steps and its line cutter share: the bounded
// writer into the work area, the meter of character lengths, the choice of
// quoted-printable and line-scan paths, and the 64-byte compares of the
// wide scans. Private to engine/writer's output_pipeline.cpp and
// line_cutter.cpp.
#pragma once

#include "session/conversion_context.h"
#include "writer/output_pipeline.h"

#include "nnotes/global.h"
#include "nnotes/nls.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define NN_LINE_X86 1
#include <immintrin.h>
// The wide line scan's compares: 32 bytes to a mask in one instruction.
#define NN_WIDE __attribute__((target("avx2")))
#endif

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace output_detail {

// Bounded writer into the work area; a write past its end marks it full.
// The area is not cleared first: only the bytes written are text.
//
// Given the text the written bytes will replace (same), the leading bytes
// written by PutText() that are that text's own, at their own places, are
// only counted: the area holds no copy of them (Same() bytes).
class AreaWriter {
  static constexpr DWORD kShortCopy = 16;

 public:
  AreaWriter(BYTE* area, DWORD room, const BYTE* same = nullptr) : area_(area), same_(same), room_(room) {}
  void Put(BYTE b) {
    if (n_ >= room_) {
      full_ = true;
      return;
    }
    area_[n_++] = b;
  }
  void Put(const char* text, DWORD length) {
    DWORD n = length <= room_ - n_ ? length : room_ - n_;
    if (n <= kShortCopy) {
      // Escapes, line ends and short runs: a call to memcpy costs more.
      for (DWORD k = 0; k < n; ++k) area_[n_ + k] = static_cast<BYTE>(text[k]);
    } else {
      std::memcpy(area_ + n_, text, n);
    }
    n_ += n;
    if (n < length) full_ = true;
  }
  void Put(const char* text) { Put(text, static_cast<DWORD>(std::strlen(text))); }
  // Put() of bytes of the text, which are not copied while all written so
  // far are the text's own leading bytes.
  void PutText(const BYTE* from, DWORD length) {
    if (same_ != nullptr && n_ == sameLength_ && from == same_ + n_ && length <= room_ - n_) {
      n_ += length;
      sameLength_ = n_;
      return;
    }
    Put(reinterpret_cast<const char*>(from), length);
  }
  DWORD Same() const { return sameLength_; }
  void Hex(BYTE b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (room_ - n_ < 3) {
      const char escape[3] = {'=', kDigits[b >> 4], kDigits[b & 15]};
      Put(escape, 3);
      return;
    }
    area_[n_] = '=';
    area_[n_ + 1] = static_cast<BYTE>(kDigits[b >> 4]);
    area_[n_ + 2] = static_cast<BYTE>(kDigits[b & 15]);
    n_ += 3;
  }
  // The free bytes and where they start, for a caller that writes there
  // itself and then advances over what it wrote (at most Room()).
  DWORD Room() const { return room_ - n_; }
  BYTE* End() const { return area_ + n_; }
  void Advance(DWORD n) { n_ += n; }
  DWORD Size() const { return n_; }
  bool Full() const { return full_; }
  BYTE Last() const { return n_ == 0 ? 0 : n_ <= sameLength_ ? same_[n_ - 1] : area_[n_ - 1]; }
  void Drop() {
    if (n_ > 0) --n_;
    if (sameLength_ > n_) sameLength_ = n_;
  }

 private:
  BYTE* area_;
  const BYTE* same_;
  DWORD room_;
  DWORD n_ = 0;
  DWORD sameLength_ = 0;
  bool full_ = false;
};

// Character lengths of the text: in the target set once it is translated,
// else in LMBCS.
class CharMeter {
 public:
  explicit CharMeter(const ConversionContext* c) {
    if ((c->Options.MainFlags & kMainTranslate) == 0) return;
    wide_ = c->Options.Charset == NLS_CS_UNICODE;
    if (NLS_load_charset(c->Options.Charset, &set_) != NOERROR) set_ = nullptr;
  }
  ~CharMeter() {
    if (set_ != nullptr) NLS_unload_charset(set_);
  }
  CharMeter(const CharMeter&) = delete;
  CharMeter& operator=(const CharMeter&) = delete;

  // Bytes of the character at p, at most avail (at least 1).
  DWORD At(const BYTE* p, DWORD avail) const {
    DWORD n;
    if (set_ == nullptr) {
      // Every LMBCS byte from the blank on is a character of its own.
      if (*p >= 0x20) return 1;
      n = static_cast<DWORD>(nn::LmbcsCharLength(p, avail));
    } else if (*p < 0x80 && !wide_) {
      n = 1;
    } else {
      n = NLS_char_size(p, set_);
    }
    return n == 0 ? 1 : n > avail ? avail : n;
  }
  // True when every byte from the blank to 0x7E is one character.
  bool AsciiSingle() const { return set_ == nullptr || !wide_; }
  // True for LMBCS text, where every byte from the blank on is one character.
  bool Untranslated() const { return set_ == nullptr; }

 private:
  NLS_PINFO set_ = nullptr;
  bool wide_ = false;
};

// Line end of files and streams (LF) or of buffers and events (CR LF).
inline bool ToFileTarget(const ConversionContext* c) {
  return c->Render.OutputStream != nullptr || c->Render.PartFile != nullptr;
}

// Line end of cut lines: LF for files and streams and with AddNewlines=Yes,
// else CR LF.
inline const char* OutputLineEnd(const ConversionContext* c) {
  return ToFileTarget(c) || (c->Options.MainFlags & (kMainCrLfLineEnds | kMainLfLineEnds)) == kMainLfLineEnds
             ? "\n"
             : "\r\n";
}

// True when the text is quoted-printable (base64 wins over it).
inline bool QuotedPrintable(const ConversionContext* c) {
  return (c->Options.EncodingFlags & (kEncodeQuotedPrintable | kEncodeBase64)) == kEncodeQuotedPrintable;
}

// A path slot before its first use.
constexpr BYTE kUnchosen = 0xFF;

// The path kept in slot; on first use the last of faster that runs, else
// plain.
template <class Path>
Path PathInUse(std::atomic<BYTE>& slot, Path plain, std::initializer_list<Path> faster, bool (*runs)(Path)) {
  BYTE path = slot.load(std::memory_order_relaxed);
  if (path == kUnchosen) {
    Path best = plain;
    for (Path p : faster) {
      if (runs(p)) best = p;
    }
    path = static_cast<BYTE>(best);
    slot.store(path, std::memory_order_relaxed);
  }
  return static_cast<Path>(path);
}

// The quoted-printable path in use (output_pipeline.cpp).
QuotedPrintablePath QpPath();
// The line scan of markup and text in use (line_cutter.cpp).
LineScanPath LineScanPathInUse();

#if NN_LINE_X86
// 64 bytes in two AVX2 registers.
struct Bytes64 {
  __m256i low, high;
};
NN_WIDE inline Bytes64 LoadBytes64(const BYTE* p) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
}
NN_WIDE inline std::uint64_t MaskOf(__m256i low, __m256i high) {
  return std::uint64_t(static_cast<unsigned>(_mm256_movemask_epi8(low))) |
         std::uint64_t(static_cast<unsigned>(_mm256_movemask_epi8(high))) << 32;
}
// The bytes of the 64 at v that are ch, a bit per byte.
NN_WIDE inline std::uint64_t EqualBytes(const Bytes64& v, char ch) {
  const __m256i c = _mm256_set1_epi8(ch);
  return MaskOf(_mm256_cmpeq_epi8(v.low, c), _mm256_cmpeq_epi8(v.high, c));
}
// The bytes below the blank.
NN_WIDE inline std::uint64_t ControlBytes(const Bytes64& v) {
  const __m256i top = _mm256_set1_epi8(0x1F);
  return MaskOf(_mm256_cmpeq_epi8(_mm256_min_epu8(v.low, top), v.low),
                _mm256_cmpeq_epi8(_mm256_min_epu8(v.high, top), v.high));
}
#endif

}  // namespace output_detail
