// The LMBCS codec: ICU's LMBCS-1 converter for decoding and for most of
// encoding, with the platform's own spelling of the characters whose bytes
// callers match (the euro, the trade mark, the HTML symbol entities) taken
// from one override table first. Also the LMBCS character-length rule.
#include "nls_internal.h"

#include "nnotes/lmbcs.h"

#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The platform's spelling of a character: a group byte and one or two
// bytes. Sorted by code point.
struct Spelling {
  char16_t code;
  BYTE length;
  BYTE bytes[3];
};

// Rows as the platform writes them; ICU decodes every one of them, but
// would encode most with another group (the euro as 03 80, the trade mark
// as 03 99). The approximately-equal sign is 02 77 (a longer form with a
// trailing C9 circulates; that byte would be a character of its own).
constexpr Spelling kSpellings[] = {
    {0x0152, 2, {0x01, 0x40}}, // OElig
    {0x0153, 2, {0x01, 0x41}}, // oelig
    {0x0160, 2, {0x06, 0xE6}}, // Scaron
    {0x0161, 2, {0x06, 0xE7}}, // scaron
    {0x0178, 2, {0x01, 0x42}}, // Yuml
    {0x02C6, 2, {0x03, 0x88}}, // circ
    {0x02DC, 2, {0x03, 0x98}}, // tilde
    {0x0391, 2, {0x02, 0xA4}}, // Alpha
    {0x0392, 2, {0x02, 0xA5}}, // Beta
    {0x0393, 2, {0x02, 0xA6}}, // Gamma
    {0x0394, 2, {0x02, 0xA7}}, // Delta
    {0x0395, 2, {0x02, 0xA8}}, // Epsilon
    {0x0396, 2, {0x02, 0xA9}}, // Zeta
    {0x0397, 2, {0x02, 0xAA}}, // Eta
    {0x0398, 2, {0x02, 0xAC}}, // Theta
    {0x0399, 2, {0x02, 0xAD}}, // Iota
    {0x039A, 2, {0x02, 0xB5}}, // Kappa
    {0x039B, 2, {0x02, 0xB6}}, // Lambda
    {0x039C, 2, {0x02, 0xB7}}, // Mu
    {0x039D, 2, {0x02, 0xB8}}, // Nu
    {0x039E, 2, {0x02, 0xBD}}, // Xi
    {0x039F, 2, {0x02, 0xBE}}, // Omicron
    {0x03A0, 2, {0x02, 0xC6}}, // Pi
    {0x03A1, 2, {0x02, 0xC7}}, // Rho
    {0x03A3, 2, {0x02, 0xCF}}, // Sigma
    {0x03A4, 2, {0x02, 0xD0}}, // Tau
    {0x03A5, 2, {0x02, 0xD1}}, // Upsilon
    {0x03A6, 2, {0x02, 0xD2}}, // Phi
    {0x03A7, 2, {0x02, 0xD3}}, // Chi
    {0x03A8, 2, {0x02, 0xD4}}, // Psi
    {0x03A9, 2, {0x02, 0xD5}}, // Omega
    {0x03B1, 2, {0x02, 0xD6}}, // alpha
    {0x03B2, 2, {0x02, 0xD7}}, // beta
    {0x03B3, 2, {0x02, 0xD8}}, // gamma
    {0x03B4, 2, {0x02, 0xDD}}, // delta
    {0x03B5, 2, {0x02, 0xDE}}, // epsilon
    {0x03B6, 2, {0x02, 0xE0}}, // zeta
    {0x03B7, 2, {0x02, 0xE1}}, // eta
    {0x03B8, 2, {0x02, 0xE2}}, // theta
    {0x03B9, 2, {0x02, 0xE3}}, // iota
    {0x03BA, 2, {0x02, 0xE4}}, // kappa
    {0x03BB, 2, {0x02, 0xE5}}, // lambda
    {0x03BC, 2, {0x02, 0xE6}}, // mu
    {0x03BD, 2, {0x02, 0xE7}}, // nu
    {0x03BE, 2, {0x02, 0xE8}}, // xi
    {0x03BF, 2, {0x02, 0xE9}}, // omicron
    {0x03C0, 2, {0x02, 0xEA}}, // pi
    {0x03C1, 2, {0x02, 0xEB}}, // rho
    {0x03C2, 2, {0x02, 0xED}}, // sigmaf
    {0x03C3, 2, {0x02, 0xEC}}, // sigma
    {0x03C4, 2, {0x02, 0xEE}}, // tau
    {0x03C5, 2, {0x02, 0xF2}}, // upsilon
    {0x03C6, 2, {0x02, 0x6D}}, // phi
    {0x03C7, 2, {0x02, 0xF4}}, // chi
    {0x03C8, 2, {0x02, 0xF6}}, // psi
    {0x03C9, 2, {0x02, 0xFA}}, // omega
    {0x03D1, 3, {0x14, 0x03, 0xD1}}, // thetasym
    {0x03D2, 3, {0x14, 0x03, 0xD2}}, // upsih
    {0x03D6, 3, {0x14, 0x03, 0xD6}}, // piv
    {0x2002, 3, {0x14, 0x20, 0x02}}, // ensp
    {0x2003, 3, {0x14, 0x20, 0x03}}, // emsp
    {0x2009, 3, {0x14, 0x20, 0x09}}, // thinsp
    {0x200C, 2, {0x04, 0x9D}}, // zwnj
    {0x200D, 2, {0x04, 0x9E}}, // zwj
    {0x200E, 2, {0x03, 0xFD}}, // lrm
    {0x200F, 2, {0x03, 0xFE}}, // rlm
    {0x2013, 2, {0x01, 0x29}}, // ndash
    {0x2014, 2, {0x01, 0x2A}}, // mdash
    {0x2018, 2, {0x01, 0x2B}}, // lsquo
    {0x2019, 2, {0x01, 0x2C}}, // rsquo
    {0x201A, 2, {0x01, 0x37}}, // sbquo
    {0x201C, 2, {0x01, 0x26}}, // ldquo
    {0x201D, 2, {0x01, 0x38}}, // rdquo
    {0x201E, 2, {0x01, 0x36}}, // bdquo
    {0x2020, 2, {0x01, 0x70}}, // dagger
    {0x2021, 2, {0x01, 0x71}}, // Dagger
    {0x2022, 2, {0x01, 0x07}}, // bull
    {0x2026, 2, {0x01, 0x28}}, // hellip
    {0x2030, 2, {0x02, 0x7A}}, // permil
    {0x2032, 2, {0x02, 0x69}}, // prime
    {0x2033, 2, {0x02, 0x6A}}, // Prime
    {0x2039, 2, {0x01, 0x2E}}, // lsaquo
    {0x203A, 2, {0x01, 0x2F}}, // rsaquo
    {0x203E, 2, {0x02, 0x09}}, // oline
    {0x2044, 2, {0x02, 0x78}}, // frasl
    {0x20AC, 3, {0x14, 0x20, 0xAC}}, // euro
    {0x2111, 2, {0x02, 0x52}}, // image
    {0x2118, 3, {0x14, 0x21, 0x18}}, // weierp
    {0x211C, 2, {0x02, 0x53}}, // real
    {0x2122, 2, {0x01, 0x76}}, // trade
    {0x2135, 2, {0x02, 0x51}}, // alefsym
    {0x2190, 2, {0x01, 0x1B}}, // larr
    {0x2191, 2, {0x01, 0x18}}, // uarr
    {0x2192, 2, {0x01, 0x1A}}, // rarr
    {0x2193, 2, {0x01, 0x19}}, // darr
    {0x2194, 2, {0x01, 0x1D}}, // harr
    {0x21B5, 3, {0x14, 0x21, 0xB5}}, // crarr
    {0x21D0, 2, {0x02, 0x1B}}, // lArr
    {0x21D1, 2, {0x02, 0x18}}, // uArr
    {0x21D2, 2, {0x02, 0x1A}}, // rArr
    {0x21D3, 2, {0x02, 0x19}}, // dArr
    {0x21D4, 2, {0x02, 0x1D}}, // hArr
    {0x2200, 2, {0x02, 0x66}}, // forall
    {0x2202, 2, {0x02, 0x50}}, // part
    {0x2203, 2, {0x02, 0x67}}, // exist
    {0x2205, 2, {0x02, 0x7D}}, // empty
    {0x2207, 2, {0x02, 0x41}}, // nabla
    {0x2208, 2, {0x02, 0x5C}}, // isin
    {0x2209, 2, {0x02, 0x5D}}, // notin
    {0x220B, 2, {0x02, 0x5B}}, // ni
    {0x220F, 3, {0x11, 0xA2, 0xB3}}, // prod
    {0x2211, 3, {0x10, 0x87, 0x94}}, // sum
    {0x2212, 3, {0x14, 0x22, 0x12}}, // minus
    {0x2217, 3, {0x14, 0x22, 0x17}}, // lowast
    {0x221A, 2, {0x02, 0x7B}}, // radic
    {0x221D, 2, {0x02, 0x6C}}, // prop
    {0x221E, 2, {0x02, 0x6B}}, // infin
    {0x2220, 2, {0x02, 0x40}}, // ang
    {0x2227, 3, {0x10, 0x81, 0xC8}}, // and
    {0x2228, 3, {0x10, 0x81, 0xC9}}, // or
    {0x2229, 2, {0x02, 0x6F}}, // cap
    {0x222A, 2, {0x02, 0x6E}}, // cup
    {0x222B, 2, {0x02, 0x65}}, // int
    {0x2234, 3, {0x10, 0x81, 0x88}}, // there4
    {0x223C, 3, {0x11, 0xA1, 0xAD}}, // sim
    {0x2245, 2, {0x02, 0x71}}, // cong
    {0x2248, 2, {0x02, 0x77}}, // asymp
    {0x2260, 2, {0x02, 0x76}}, // ne
    {0x2261, 2, {0x02, 0x70}}, // equiv
    {0x2264, 2, {0x02, 0x73}}, // le
    {0x2265, 2, {0x02, 0x72}}, // ge
    {0x2282, 2, {0x02, 0x7E}}, // sub
    {0x2283, 2, {0x02, 0x7F}}, // sup
    {0x2284, 3, {0x14, 0x22, 0x84}}, // nsub
    {0x2286, 2, {0x02, 0x5E}}, // sube
    {0x2287, 2, {0x02, 0x5F}}, // supe
    {0x2295, 2, {0x02, 0x61}}, // oplus
    {0x2297, 2, {0x02, 0x60}}, // otimes
    {0x22A5, 3, {0x10, 0x81, 0xDB}}, // perp
    {0x22C5, 3, {0x14, 0x22, 0xC5}}, // sdot
    {0x2308, 3, {0x14, 0x23, 0x08}}, // lceil
    {0x2309, 3, {0x14, 0x23, 0x09}}, // rceil
    {0x230A, 3, {0x14, 0x23, 0x0A}}, // lfloor
    {0x230B, 3, {0x14, 0x23, 0x0B}}, // rfloor
    {0x2329, 3, {0x14, 0x23, 0x29}}, // lang
    {0x232A, 3, {0x14, 0x23, 0x2A}}, // rang
    {0x25CA, 2, {0x01, 0x4A}}, // loz
    {0x2660, 2, {0x01, 0x06}}, // spades
    {0x2663, 2, {0x01, 0x05}}, // clubs
    {0x2665, 2, {0x01, 0x03}}, // hearts
    {0x2666, 2, {0x01, 0x04}}, // diams
};

static_assert(std::size(kSpellings) == 151);

constexpr bool SortedByCode() {
  for (std::size_t i = 1; i < std::size(kSpellings); ++i)
    if (kSpellings[i - 1].code >= kSpellings[i].code) return false;
  return true;
}
static_assert(SortedByCode(), "override table must be sorted by code point");

const Spelling* FindSpelling(UChar32 c) {
  if (c > 0xFFFF) return nullptr;
  const auto* end = std::end(kSpellings);
  const auto* it = std::lower_bound(
      std::begin(kSpellings), end, c,
      [](const Spelling& s, UChar32 v) { return s.code < v; });
  if (it == end || it->code != c) return nullptr;
  return it;
}

// ICU converters are not shareable between threads: one per thread.
struct ThreadConverter {
  UConverter* conv = nullptr;
  ~ThreadConverter() {
    if (conv) ucnv_close(conv);
  }
};

UConverter* LmbcsConverter() {
  thread_local ThreadConverter t;
  if (!t.conv) t.conv = nn::nls::OpenConverter("LMBCS-1");
  return t.conv;
}

void QuestionMarkToUnicode(const void*, UConverterToUnicodeArgs* args,
                           const char*, int32_t, UConverterCallbackReason reason,
                           UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return; // reset, close, clone
  static const UChar kMark = u'?';
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kMark, 1, 0, err);
}

void FlushRun(std::u16string_view run, std::string& out) {
  if (run.empty()) return;
  UConverter* conv = LmbcsConverter();
  if (!conv) {
    out.append(run.size(), '?');
    return;
  }
  std::size_t start = out.size();
  // Three bytes at most per UTF-16 unit (group 0x14 carries one unit).
  out.resize(start + run.size() * 3 + 8);
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(conv, out.data() + start,
                              static_cast<int32_t>(out.size() - start),
                              reinterpret_cast<const UChar*>(run.data()),
                              static_cast<int32_t>(run.size()), &err);
  if (U_FAILURE(err)) n = 0;
  out.resize(start + static_cast<std::size_t>(n));
}

} // namespace

namespace nn::nls {

unsigned UnicodeGroupUnit(const BYTE* p) {
  // A zero low byte is written as 0xF6 and the high byte.
  if (p[1] == 0xF6) return static_cast<unsigned>(p[2]) << 8;
  return static_cast<unsigned>(p[1]) << 8 | p[2];
}

UConverter* OpenConverter(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name, &err);
  if (U_FAILURE(err)) return nullptr;
  static const UChar kMark[] = {u'?'};
  ucnv_setSubstString(conv, kMark, 1, &err);
  err = U_ZERO_ERROR;
  ucnv_setToUCallBack(conv, QuestionMarkToUnicode, nullptr, nullptr, nullptr,
                      &err);
  return conv;
}

bool IsLmbcs(const NLS_INFO* info) {
  return info && info->csid == NLS_CS_LMBCS;
}

std::u16string DecodeLmbcs(std::string_view lmbcs) {
  UConverter* conv = LmbcsConverter();
  if (!conv) return std::u16string(lmbcs.size(), u'?');
  return DecodeWith(conv, lmbcs);
}

void EncodeLmbcsCodePoint(UChar32 c, std::string& out) {
  if (const Spelling* s = FindSpelling(c)) {
    out.append(reinterpret_cast<const char*>(s->bytes), s->length);
    return;
  }
  if (c < 0 || c > 0x10FFFF || U_IS_SURROGATE(c)) {
    out.push_back('?');
    return;
  }
  char16_t units[2];
  std::size_t n = 0;
  if (c <= 0xFFFF) {
    units[n++] = static_cast<char16_t>(c);
  } else {
    units[n++] = U16_LEAD(c);
    units[n++] = U16_TRAIL(c);
  }
  FlushRun(std::u16string_view(units, n), out);
}

void EncodeLmbcs(std::u16string_view text, std::string& out) {
  std::size_t runStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    const Spelling* s = FindSpelling(c);
    if (!s) continue;
    FlushRun(text.substr(runStart, at - runStart), out);
    out.append(reinterpret_cast<const char*>(s->bytes), s->length);
    runStart = i;
  }
  FlushRun(text.substr(runStart), out);
}

bool SameInUtf8(std::string_view lmbcs) {
  const auto* p = reinterpret_cast<const unsigned char*>(lmbcs.data());
  const std::size_t n = lmbcs.size();
  auto same = [](unsigned char b) {
    return (b >= 0x20 && b < 0x80) || b == 0x09 || b == 0x0A || b == 0x0D;
  };
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
  std::size_t i = 0;
  // Eight bytes at a time: a word of printable ASCII is accepted at once;
  // a word with a byte above 0x7F is refused; one with a control byte
  // (a line end, mostly) is looked at byte by byte.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & kHigh) return false;
    // With every high bit clear, a byte below 0x20 is one whose
    // subtraction borrows into its own high bit.
    if (((w - kBlanks) & ~w & kHigh) == 0) continue;
    for (std::size_t k = i; k < i + 8; ++k)
      if (!same(p[k])) return false;
  }
  for (; i < n; ++i)
    if (!same(p[i])) return false;
  return true;
}

std::size_t LmbcsCut(std::string_view text, std::size_t room) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t n = LmbcsCharLength(
        reinterpret_cast<const BYTE*>(text.data()) + pos, text.size() - pos);
    if (n > room - pos) break;
    pos += n;
  }
  return pos;
}

std::size_t CopyBoundedLmbcs(char* buffer, std::size_t capacity, std::string_view text) {
  if (buffer == nullptr || capacity == 0) return 0;
  const std::size_t n = LmbcsCut(text, capacity - 1);
  if (n != 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

std::size_t Utf8Cut(std::string_view text, std::size_t room) {
  if (text.size() <= room) return text.size();
  std::size_t cut = room;
  while (cut > 0 && (static_cast<BYTE>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

std::u16string DecodeWith(UConverter* conv, std::string_view bytes) {
  std::u16string out(bytes.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()),
                              static_cast<int32_t>(out.size()), bytes.data(),
                              static_cast<int32_t>(bytes.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n) + 1, u'\0');
      continue;
    }
    if (U_FAILURE(err)) return std::u16string(bytes.size(), u'?');
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::u16string(bytes.size(), u'?');
}

std::string EncodeWith(UConverter* conv, std::u16string_view text,
                       std::size_t room, std::size_t* cut) {
  ucnv_resetFromUnicode(conv);
  std::size_t cap = text.size() * static_cast<std::size_t>(
                                      ucnv_getMaxCharSize(conv)) + 16;
  std::string out(cap, '\0');
  std::vector<int32_t> offsets(cap, 0);
  char* target = out.data();
  const UChar* source = reinterpret_cast<const UChar*>(text.data());
  UErrorCode err = U_ZERO_ERROR;
  ucnv_fromUnicode(conv, &target, out.data() + out.size(), &source,
                   source + text.size(), offsets.data(), true, &err);
  std::size_t n = U_FAILURE(err) ? 0 : static_cast<std::size_t>(target - out.data());
  out.resize(n);
  if (n <= room) {
    *cut = n;
    return out;
  }
  // Bytes of one source character share its offset: cut where a new one
  // starts.
  std::size_t c = room;
  while (c > 0 && offsets[c] == offsets[c - 1]) --c;
  *cut = c;
  return out;
}

} // namespace nn::nls

namespace nn {

using nls::UnicodeGroupUnit;

namespace {

// Bytes of a character as its first byte declares them.
std::size_t GroupLength(BYTE b) {
  if ((b >= 0x01 && b <= 0x06) || b == 0x08 || b == 0x0B || b == 0x0F) return 2;
  if (b >= 0x10 && b <= 0x14) return 3;
  return 1;
}

// True for a whole Unicode group character (three bytes at p) that holds
// the first half of a surrogate pair.
bool IsLeadHalf(const BYTE* p) { return p[0] == 0x14 && U16_IS_LEAD(UnicodeGroupUnit(p)); }

} // namespace

std::size_t LmbcsCharLength(const BYTE* p, std::size_t avail) {
  if (avail == 0) return 0;
  if (p[0] >= 0x20) return 1;  // the common case, first
  const std::size_t n = GroupLength(p[0]);
  // A character cut by the end of the text or by a NUL ends there.
  for (std::size_t i = 1; i < n; ++i)
    if (i >= avail || p[i] == 0) return i;
  // A character beyond U+FFFF is a UTF-16 surrogate pair of the Unicode
  // group: two group characters that make one, never parted.
  if (n == 3 && avail >= 6 && IsLeadHalf(p) && p[3] == 0x14 && p[4] != 0 && p[5] != 0 &&
      U16_IS_TRAIL(UnicodeGroupUnit(p + 3)))
    return 6;
  return n;
}

std::size_t LmbcsDeclaredLength(const BYTE* p, std::size_t avail) {
  const std::size_t n = LmbcsCharLength(p, avail);
  if (n == 0) return 0;
  const std::size_t declared = GroupLength(p[0]);
  if (n == avail && n < declared) return declared;
  // The first half of a pair whose second half the end may cut.
  if (n == 3 && avail < 6 && IsLeadHalf(p) && (avail == 3 || (p[3] == 0x14 && (avail == 4 || p[4] != 0))))
    return 6;
  return n;
}

std::string LmbcsToUtf8(std::string_view lmbcs) {
  // Markup and data: addresses are ASCII lines: copied without a round
  // through UTF-16.
  if (nls::SameInUtf8(lmbcs)) return std::string(lmbcs);
  std::u16string u = nls::DecodeLmbcs(lmbcs);
  std::string out;
  out.reserve(u.size() * 3);
  std::size_t i = 0;
  while (i < u.size()) {
    UChar32 c;
    U16_NEXT(u.data(), i, u.size(), c);
    if (U_IS_SURROGATE(c)) c = u'?';
    uint8_t buf[4];
    int32_t n = 0;
    UBool bad = false;
    U8_APPEND(buf, n, 4, c, bad);
    if (!bad) out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

std::string Utf8ToLmbcs(std::string_view utf8) {
  std::u16string u;
  u.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(utf8.data()), i, utf8.size(), c);
    if (c < 0) c = u'?';
    if (c <= 0xFFFF) {
      u.push_back(static_cast<char16_t>(c));
    } else {
      u.push_back(U16_LEAD(c));
      u.push_back(U16_TRAIL(c));
    }
  }
  std::string out;
  nls::EncodeLmbcs(u, out);
  return out;
}

} // namespace nn
