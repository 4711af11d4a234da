// Character sets: LMBCS with the platform's own spellings, translation into
// and out of loaded sets, lengths, collation.
#include "nnotes/lmbcs.h"
#include "nnotes/nnotes.h"
#include "nnotes/unicode_text.h"
#include "support/datadir.h"
#include "support/plane_characters.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class NlsTest : public nntest::DataDirTest {};

std::string Bytes(const BYTE* p, WORD n) { return std::string(reinterpret_cast<const char*>(p), n); }
const BYTE* B(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

struct Spelling {
  char32_t code;
  const char* lmbcs;
};

// The platform's spelling of the HTML symbol entities; these bytes are what
// the writers match and what decides the MIME charset of a part.
const Spelling kSpellings[] = {
    {0x0152, "\x01\x40"}, // OElig
    {0x0153, "\x01\x41"}, // oelig
    {0x0160, "\x06\xE6"}, // Scaron
    {0x0161, "\x06\xE7"}, // scaron
    {0x0178, "\x01\x42"}, // Yuml
    {0x02C6, "\x03\x88"}, // circ
    {0x02DC, "\x03\x98"}, // tilde
    {0x0391, "\x02\xA4"}, // Alpha
    {0x0392, "\x02\xA5"}, // Beta
    {0x0393, "\x02\xA6"}, // Gamma
    {0x0394, "\x02\xA7"}, // Delta
    {0x0395, "\x02\xA8"}, // Epsilon
    {0x0396, "\x02\xA9"}, // Zeta
    {0x0397, "\x02\xAA"}, // Eta
    {0x0398, "\x02\xAC"}, // Theta
    {0x0399, "\x02\xAD"}, // Iota
    {0x039A, "\x02\xB5"}, // Kappa
    {0x039B, "\x02\xB6"}, // Lambda
    {0x039C, "\x02\xB7"}, // Mu
    {0x039D, "\x02\xB8"}, // Nu
    {0x039E, "\x02\xBD"}, // Xi
    {0x039F, "\x02\xBE"}, // Omicron
    {0x03A0, "\x02\xC6"}, // Pi
    {0x03A1, "\x02\xC7"}, // Rho
    {0x03A3, "\x02\xCF"}, // Sigma
    {0x03A4, "\x02\xD0"}, // Tau
    {0x03A5, "\x02\xD1"}, // Upsilon
    {0x03A6, "\x02\xD2"}, // Phi
    {0x03A7, "\x02\xD3"}, // Chi
    {0x03A8, "\x02\xD4"}, // Psi
    {0x03A9, "\x02\xD5"}, // Omega
    {0x03B1, "\x02\xD6"}, // alpha
    {0x03B2, "\x02\xD7"}, // beta
    {0x03B3, "\x02\xD8"}, // gamma
    {0x03B4, "\x02\xDD"}, // delta
    {0x03B5, "\x02\xDE"}, // epsilon
    {0x03B6, "\x02\xE0"}, // zeta
    {0x03B7, "\x02\xE1"}, // eta
    {0x03B8, "\x02\xE2"}, // theta
    {0x03B9, "\x02\xE3"}, // iota
    {0x03BA, "\x02\xE4"}, // kappa
    {0x03BB, "\x02\xE5"}, // lambda
    {0x03BC, "\x02\xE6"}, // mu
    {0x03BD, "\x02\xE7"}, // nu
    {0x03BE, "\x02\xE8"}, // xi
    {0x03BF, "\x02\xE9"}, // omicron
    {0x03C0, "\x02\xEA"}, // pi
    {0x03C1, "\x02\xEB"}, // rho
    {0x03C2, "\x02\xED"}, // sigmaf
    {0x03C3, "\x02\xEC"}, // sigma
    {0x03C4, "\x02\xEE"}, // tau
    {0x03C5, "\x02\xF2"}, // upsilon
    {0x03C6, "\x02\x6D"}, // phi
    {0x03C7, "\x02\xF4"}, // chi
    {0x03C8, "\x02\xF6"}, // psi
    {0x03C9, "\x02\xFA"}, // omega
    {0x03D1, "\x14\x03\xD1"}, // thetasym
    {0x03D2, "\x14\x03\xD2"}, // upsih
    {0x03D6, "\x14\x03\xD6"}, // piv
    {0x2002, "\x14\x20\x02"}, // ensp
    {0x2003, "\x14\x20\x03"}, // emsp
    {0x2009, "\x14\x20\x09"}, // thinsp
    {0x200C, "\x04\x9D"}, // zwnj
    {0x200D, "\x04\x9E"}, // zwj
    {0x200E, "\x03\xFD"}, // lrm
    {0x200F, "\x03\xFE"}, // rlm
    {0x2013, "\x01\x29"}, // ndash
    {0x2014, "\x01\x2A"}, // mdash
    {0x2018, "\x01\x2B"}, // lsquo
    {0x2019, "\x01\x2C"}, // rsquo
    {0x201A, "\x01\x37"}, // sbquo
    {0x201C, "\x01\x26"}, // ldquo
    {0x201D, "\x01\x38"}, // rdquo
    {0x201E, "\x01\x36"}, // bdquo
    {0x2020, "\x01\x70"}, // dagger
    {0x2021, "\x01\x71"}, // Dagger
    {0x2022, "\x01\x07"}, // bull
    {0x2026, "\x01\x28"}, // hellip
    {0x2030, "\x02\x7A"}, // permil
    {0x2032, "\x02\x69"}, // prime
    {0x2033, "\x02\x6A"}, // Prime
    {0x2039, "\x01\x2E"}, // lsaquo
    {0x203A, "\x01\x2F"}, // rsaquo
    {0x203E, "\x02\x09"}, // oline
    {0x2044, "\x02\x78"}, // frasl
    {0x20AC, "\x14\x20\xAC"}, // euro
    {0x2111, "\x02\x52"}, // image
    {0x2118, "\x14\x21\x18"}, // weierp
    {0x211C, "\x02\x53"}, // real
    {0x2122, "\x01\x76"}, // trade
    {0x2135, "\x02\x51"}, // alefsym
    {0x2190, "\x01\x1B"}, // larr
    {0x2191, "\x01\x18"}, // uarr
    {0x2192, "\x01\x1A"}, // rarr
    {0x2193, "\x01\x19"}, // darr
    {0x2194, "\x01\x1D"}, // harr
    {0x21B5, "\x14\x21\xB5"}, // crarr
    {0x21D0, "\x02\x1B"}, // lArr
    {0x21D1, "\x02\x18"}, // uArr
    {0x21D2, "\x02\x1A"}, // rArr
    {0x21D3, "\x02\x19"}, // dArr
    {0x21D4, "\x02\x1D"}, // hArr
    {0x2200, "\x02\x66"}, // forall
    {0x2202, "\x02\x50"}, // part
    {0x2203, "\x02\x67"}, // exist
    {0x2205, "\x02\x7D"}, // empty
    {0x2207, "\x02\x41"}, // nabla
    {0x2208, "\x02\x5C"}, // isin
    {0x2209, "\x02\x5D"}, // notin
    {0x220B, "\x02\x5B"}, // ni
    {0x220F, "\x11\xA2\xB3"}, // prod
    {0x2211, "\x10\x87\x94"}, // sum
    {0x2212, "\x14\x22\x12"}, // minus
    {0x2217, "\x14\x22\x17"}, // lowast
    {0x221A, "\x02\x7B"}, // radic
    {0x221D, "\x02\x6C"}, // prop
    {0x221E, "\x02\x6B"}, // infin
    {0x2220, "\x02\x40"}, // ang
    {0x2227, "\x10\x81\xC8"}, // and
    {0x2228, "\x10\x81\xC9"}, // or
    {0x2229, "\x02\x6F"}, // cap
    {0x222A, "\x02\x6E"}, // cup
    {0x222B, "\x02\x65"}, // int
    {0x2234, "\x10\x81\x88"}, // there4
    {0x223C, "\x11\xA1\xAD"}, // sim
    {0x2245, "\x02\x71"}, // cong
    {0x2248, "\x02\x77"}, // asymp
    {0x2260, "\x02\x76"}, // ne
    {0x2261, "\x02\x70"}, // equiv
    {0x2264, "\x02\x73"}, // le
    {0x2265, "\x02\x72"}, // ge
    {0x2282, "\x02\x7E"}, // sub
    {0x2283, "\x02\x7F"}, // sup
    {0x2284, "\x14\x22\x84"}, // nsub
    {0x2286, "\x02\x5E"}, // sube
    {0x2287, "\x02\x5F"}, // supe
    {0x2295, "\x02\x61"}, // oplus
    {0x2297, "\x02\x60"}, // otimes
    {0x22A5, "\x10\x81\xDB"}, // perp
    {0x22C5, "\x14\x22\xC5"}, // sdot
    {0x2308, "\x14\x23\x08"}, // lceil
    {0x2309, "\x14\x23\x09"}, // rceil
    {0x230A, "\x14\x23\x0A"}, // lfloor
    {0x230B, "\x14\x23\x0B"}, // rfloor
    {0x2329, "\x14\x23\x29"}, // lang
    {0x232A, "\x14\x23\x2A"}, // rang
    {0x25CA, "\x01\x4A"}, // loz
    {0x2660, "\x01\x06"}, // spades
    {0x2663, "\x01\x05"}, // clubs
    {0x2665, "\x01\x03"}, // hearts
    {0x2666, "\x01\x04"}, // diams
};

TEST_F(NlsTest, EveryPlatformSpellingBothWays) {
  ASSERT_EQ(std::size(kSpellings), 151u);
  for (const Spelling& s : kSpellings) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(s.code));
    EXPECT_EQ(nn::Utf8ToLmbcs(Utf8(s.code)), s.lmbcs);
    EXPECT_EQ(nn::LmbcsToUtf8(s.lmbcs), Utf8(s.code));
    // The code-point entry used for numeric references in raw HTML.
    std::uint32_t cp = s.code;
    BYTE area[6] = {};
    std::memcpy(area, &cp, 4);
    BYTE out[6] = {};
    WORD size = sizeof out;
    ASSERT_EQ(NLS_translate(area, NLS_NULLTERM, out, &size, NLS_SOURCEISCODEPOINT,
                            NLS_current_info()), NOERROR);
    EXPECT_EQ(Bytes(out, size), s.lmbcs);
  }
}

TEST_F(NlsTest, Latin1LettersAreSingleBytesOfCodePage850) {
  EXPECT_EQ(nn::Utf8ToLmbcs("\xC3\xA9"), "\x82");  // e acute
  EXPECT_EQ(nn::Utf8ToLmbcs("\xC2\xA9"), "\xB8");  // copyright
  EXPECT_EQ(nn::Utf8ToLmbcs("\xC6\x92"), "\x9F");  // f hook
  EXPECT_EQ(nn::Utf8ToLmbcs("plain\ttext\r\n"), "plain\ttext\r\n");
}

TEST_F(NlsTest, ScriptsRoundTripThroughLmbcs) {
  const char* texts[] = {
      "Gr\xC3\xBC\xC3\x9F" "e, caf\xC3\xA9 \xC3\x85ngstr\xC3\xB6m",
      "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1",   // Greek
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",                   // Cyrillic
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",                                   // Hebrew
      "\xE4\xB8\xAD\xE6\x96\x87 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xED\x95\x9C\xEA\xB5\xAD",
      "\xF0\x9F\x98\x80 \xF0\x9F\x8E\x89",                                  // emoji
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    std::string lmbcs = nn::Utf8ToLmbcs(t);
    EXPECT_EQ(nn::LmbcsToUtf8(lmbcs), t);
    char native[128];
    WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, lmbcs.data(),
                         static_cast<WORD>(lmbcs.size()), native, sizeof native);
    EXPECT_EQ(std::string(native, n), t);
    char back[128];
    n = OSTranslate(OS_TRANSLATE_NATIVE_TO_LMBCS, t, NLS_NULLTERM, back, sizeof back);
    EXPECT_EQ(std::string(back, n), lmbcs);
  }
}

TEST_F(NlsTest, TranslateIntoAndOutOfLoadedSets) {
  NLS_PINFO latin1 = nullptr;
  ASSERT_EQ(NLS_load_charset(NLS_CS_ISO88591, &latin1), NOERROR);
  std::string lmbcs = "caf\x82 \x14\x20\xAC!";  // the euro has no Latin-1 byte
  BYTE out[32];
  WORD size = sizeof out;
  EXPECT_EQ(NLS_translate(B(lmbcs), static_cast<WORD>(lmbcs.size()), out, &size,
                          NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, latin1), NOERROR);
  EXPECT_EQ(Bytes(out, size), "caf\xE9 ?!");
  size = sizeof out;
  EXPECT_EQ(NLS_translate(B("\xE9t\xE9"), NLS_NULLTERM, out, &size,
                          NLS_TARGETISLMBCS, latin1), NOERROR);
  EXPECT_EQ(Bytes(out, size), std::string("\x82t\x82", 4));  // NUL included
  EXPECT_EQ(NLS_unload_charset(latin1), NOERROR);

  NLS_PINFO ucs2 = nullptr;
  ASSERT_EQ(NLS_load_charset(NLS_CS_UNICODE, &ucs2), NOERROR);
  size = sizeof out;
  EXPECT_EQ(NLS_translate(B("a\x82\x14\x20\xAC"), 5, out, &size, 0x90, ucs2), NOERROR);
  EXPECT_EQ(Bytes(out, size), std::string("a\0\xE9\0\xAC\x20", 6));
  const char units[] = {'h', 0, 'i', 0, 0, 0, 'x', 0};
  size = sizeof out;
  EXPECT_EQ(NLS_translate(B(std::string(units, 8)), NLS_NULLTERM, out, &size,
                          NLS_TARGETISLMBCS, ucs2), NOERROR);
  EXPECT_EQ(Bytes(out, size), std::string("hi\0", 3));
  EXPECT_EQ(NLS_unload_charset(ucs2), NOERROR);

  NLS_PINFO utf8 = nullptr;
  ASSERT_EQ(NLS_load_charset(NLS_CS_UTF8, &utf8), NOERROR);
  size = sizeof out;
  EXPECT_EQ(NLS_translate(B("\xE2\x84\xA2"), 3, out, &size, NLS_TARGETISLMBCS, utf8), NOERROR);
  EXPECT_EQ(Bytes(out, size), "\x01\x76");  // the trade mark as the platform writes it
  EXPECT_EQ(NLS_unload_charset(utf8), NOERROR);
}

TEST_F(NlsTest, CutsNeverSplitACharacterNorWritePastTheRoom) {
  NLS_PINFO utf8 = nullptr;
  ASSERT_EQ(NLS_load_charset(NLS_CS_UTF8, &utf8), NOERROR);
  std::string lmbcs = nn::Utf8ToLmbcs("ab\xE4\xB8\xAD" "c");  // a b (3 bytes) c
  ASSERT_EQ(lmbcs.size(), 6u);
  struct Case {
    WORD flags;
    NLS_PINFO info;
    WORD room;
    std::string expected;
  } cases[] = {
      {0x90, utf8, 4, "ab"},               // 3 UTF-8 bytes do not fit in 2
      {0x90, utf8, 5, "ab\xE4\xB8\xAD"},
      {0x90, NLS_current_info(), 4, "ab"}, // LMBCS group character of 3 bytes
      {0x90, NLS_current_info(), 0, ""},
  };
  for (const Case& c : cases) {
    BYTE out[16];
    std::memset(out, 0xEE, sizeof out);
    WORD size = c.room;
    EXPECT_EQ(NLS_translate(B(lmbcs), 6, out, &size, c.flags, c.info), nnstatus::kBufferTooSmall);
    EXPECT_EQ(Bytes(out, size), c.expected);
    for (std::size_t i = c.room; i < sizeof out; ++i) ASSERT_EQ(out[i], 0xEE) << i;
  }
  // Into LMBCS: the euro takes three bytes.
  BYTE out[4];
  WORD size = 3;
  EXPECT_EQ(NLS_translate(B("x\xE2\x82\xAC"), 4, out, &size, NLS_TARGETISLMBCS, utf8),
            nnstatus::kBufferTooSmall);
  EXPECT_EQ(Bytes(out, size), "x");
  EXPECT_EQ(NLS_unload_charset(utf8), NOERROR);

  char native[5];
  EXPECT_EQ(OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, lmbcs.data(), 6, native, 4), 2);
  EXPECT_STREQ(native, "ab");
  EXPECT_EQ(OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE_NAME, "\x82.ndl", NLS_NULLTERM,
                        native, sizeof native), 5);
  EXPECT_EQ(std::string(native, 5), "\xC3\xA9.nd");
}

TEST_F(NlsTest, LengthsFollowTheGroupBytes) {
  NLS_PINFO cs = NLS_current_info();
  // a, euro (Unicode group), e acute, Greek alpha (group 2), Japanese (group 0x10)
  std::string text = std::string("a\x14\x20\xAC\x82\x02\xD6\x10\x92\x86", 10);
  WORD n = 0;
  EXPECT_EQ(NLS_string_bytes(B(text), 2, &n, cs), NOERROR);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(NLS_string_bytes(B(text), 4, &n, cs), NOERROR);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(NLS_string_bytes(B(text), NLS_NULLTERM, &n, cs), NOERROR);
  EXPECT_EQ(n, 11);  // NUL included
  EXPECT_EQ(NLS_string_bytes(B(text), 40, &n, cs), NOERROR);
  EXPECT_EQ(n, 10);  // stops at the terminator
  EXPECT_EQ(NLS_string_chars(B(text), 10, &n, cs), NOERROR);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(NLS_string_chars(B(text), 3, &n, cs), NOERROR);
  EXPECT_EQ(n, 2);   // a character cut by the end counts
  const std::pair<std::string, WORD> sizes[] = {
      {"a", 1}, {"\x82", 1}, {"\t", 1}, {"\x14\x20\xAC", 3}, {"\x01\x76", 2},
      {"\x10\x92\x86", 3}, {std::string("\x14\x20", 2), 2}, {"\x0F!", 2}, {"\x1C", 1}};
  for (const auto& [s, size] : sizes) EXPECT_EQ(NLS_char_size(B(s), cs), size) << s;
  EXPECT_TRUE(NLS_isleadbyte(0x14, cs));
  EXPECT_TRUE(NLS_isleadbyte(0x01, cs));
  EXPECT_FALSE(NLS_isleadbyte('a', cs));
  EXPECT_FALSE(NLS_isleadbyte(0x82, cs));
}

// Each character goes UTF-8 -> LMBCS -> UTF-8 whole, in every call that
// translates, and counts as one character wherever text is measured or cut,
// so that no walk or cut parts the halves of a pair.
TEST_F(NlsTest, EveryPlaneInUseIsOneWholeCharacter) {
  NLS_PINFO cs = NLS_current_info();
  NLS_PINFO utf8 = nullptr;
  NLS_PINFO ucs2 = nullptr;
  ASSERT_EQ(NLS_load_charset(NLS_CS_UTF8, &utf8), NOERROR);
  ASSERT_EQ(NLS_load_charset(NLS_CS_UNICODE, &ucs2), NOERROR);
  for (const nntest::PlaneCharacter& c : nntest::kPlaneCharacters) {
    SCOPED_TRACE(c.utf8);
    const WORD n = static_cast<WORD>(c.lmbcs.size());
    EXPECT_EQ(nn::Utf8ToLmbcs(c.utf8), c.lmbcs);
    EXPECT_EQ(nn::LmbcsToUtf8(c.lmbcs), c.utf8);
    char native[16];
    WORD got = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, c.lmbcs.data(), n, native, sizeof native);
    EXPECT_EQ(std::string(native, got), c.utf8);
    got = OSTranslate(OS_TRANSLATE_NATIVE_TO_LMBCS, c.utf8.data(), NLS_NULLTERM, native, sizeof native);
    EXPECT_EQ(std::string(native, got), c.lmbcs);
    BYTE out[16];
    WORD size = sizeof out;
    EXPECT_EQ(NLS_translate(B(c.lmbcs), n, out, &size, 0x90, ucs2), NOERROR);
    EXPECT_EQ(Bytes(out, size), c.ucs2);
    const std::uint32_t code = c.code;
    size = sizeof out;
    EXPECT_EQ(NLS_translate(reinterpret_cast<const BYTE*>(&code), 4, out, &size, NLS_SOURCEISCODEPOINT, nullptr),
              NOERROR);
    EXPECT_EQ(Bytes(out, size), c.lmbcs);

    // One character, in a text and at its end.
    const std::string text = "x" + c.lmbcs + "y";
    WORD chars = 0;
    EXPECT_EQ(NLS_string_chars(B(text), static_cast<WORD>(text.size()), &chars, cs), NOERROR);
    EXPECT_EQ(chars, 3);
    WORD bytes = 0;
    EXPECT_EQ(NLS_string_bytes(B(text), 2, &bytes, cs), NOERROR);
    EXPECT_EQ(bytes, 1 + n);
    EXPECT_EQ(NLS_char_size(B(text) + 1, cs), n);
    EXPECT_EQ(nn::LmbcsCharLength(B(c.lmbcs), n), n);
    EXPECT_EQ(nn::LmbcsDeclaredLength(B(c.lmbcs), n), n);
    // The end of the bytes given cuts the character: it asks for more.
    if (n > 1) {
      EXPECT_GT(nn::LmbcsDeclaredLength(B(c.lmbcs), n - 1u), n - 1u);
    }

    // A room one byte short keeps the character out, in every direction.
    const std::string native8 = "x" + c.utf8;
    size = static_cast<WORD>(native8.size() - 1);
    EXPECT_EQ(NLS_translate(B(text), static_cast<WORD>(text.size() - 1), out, &size, 0x90, utf8),
              nnstatus::kBufferTooSmall);
    EXPECT_EQ(Bytes(out, size), "x");
    size = static_cast<WORD>(n);  // "x" and all but the last byte
    EXPECT_EQ(NLS_translate(B(native8), static_cast<WORD>(native8.size()), out, &size, NLS_TARGETISLMBCS, utf8),
              nnstatus::kBufferTooSmall);
    EXPECT_EQ(Bytes(out, size), "x");
    got = OSTranslate(OS_TRANSLATE_NATIVE_TO_LMBCS, native8.data(), static_cast<WORD>(native8.size()), native, n);
    EXPECT_EQ(std::string(native, got), "x");
  }
  EXPECT_EQ(NLS_unload_charset(utf8), NOERROR);
  EXPECT_EQ(NLS_unload_charset(ucs2), NOERROR);
  // A lone half of a pair is no character: the set's mark.
  EXPECT_EQ(nn::LmbcsToUtf8("a\x14\xD8\x3D" "b"), "a?b");
  EXPECT_EQ(NLS_char_size(B("\x14\xD8\x3D" "b"), cs), 3);
  EXPECT_EQ(NLS_char_size(B("\x14\xD8\x3D\x14\x20\xAC"), cs), 3);
}

TEST_F(NlsTest, WordSeparators) {
  NLS_PINFO cs = NLS_current_info();
  for (const char* s : {" ", ",", ".", "\t", "-", "\x01\x2A"})  // ... and the em dash
    EXPECT_TRUE(NLS_isword_separator(B(s), cs)) << s;
  for (const char* s : {"a", "Z", "7", "\x82", "\x02\xD6", "\x10\x92\x86"})
    EXPECT_FALSE(NLS_isword_separator(B(s), cs)) << s;
}

TEST_F(NlsTest, CollationWithAndWithoutAccentAndCase) {
  NLS_PINFO cs = NLS_current_info();
  auto cmp = [&](const std::string& a, const std::string& b, WORD flags) {
    int r = NLS_compare(B(a), static_cast<WORD>(a.size()), B(b),
                        static_cast<WORD>(b.size()), flags, cs);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  };
  EXPECT_EQ(cmp("apple", "Banana", 0), -1);
  EXPECT_EQ(cmp("Banana", "apple", 3), 1);
  EXPECT_EQ(cmp("abc", "ABC", 0), 0);
  EXPECT_EQ(cmp("abc", "ABC", NLS_COMPARE_ACCENT), 0);
  EXPECT_NE(cmp("abc", "ABC", NLS_COMPARE_CASE), 0);
  EXPECT_EQ(cmp("cafe", "caf\x82", 0), 0);
  EXPECT_EQ(cmp("cafe", "caf\x82", NLS_COMPARE_CASE), 0);
  EXPECT_EQ(cmp("cafe", "caf\x82", NLS_COMPARE_ACCENT), -1);
  // Two spellings of the euro are one character.
  EXPECT_EQ(cmp("\x03\x80", "\x14\x20\xAC", 3), 0);
  EXPECT_EQ(nn::LmbcsCompare("\x03\x80", "\x14\x20\xAC", 3), 0);
  EXPECT_EQ(NLS_compare(B("x"), NLS_NULLTERM, B("x"), 1, 3, cs), 0);
}

// The one table by name: the platform's own spellings first, then the
// aliases of a row's converter; text in a named set, bytes it does not
// define marked.
TEST_F(NlsTest, SetsByNameAndTheirText) {
  struct Name {
    const char* name;
    WORD id;
  } names[] = {{"KOI8", 3308}, {"koi8-r", 3308}, {"UNICODE", 160},   {"utf-16", 3410}, {"ISO-8859-13", 3306},
               {"cp1256", 3406}, {"X-CP1256", 3406}, {"ks_c_5601-1987", 3409}, {"BASE64", 3299}, {"nothing", 0},
               {"", 0}, {"x-", 0}, {"MS-1251", 81}, {"125", 0}};
  for (const Name& n : names) EXPECT_EQ(nn::CharsetIdByName(n.name), n.id) << n.name;
  EXPECT_EQ(nn::CharsetIdByName(nullptr), 0);
  EXPECT_STREQ(nn::CharsetConverterName(3308), "KOI8-R");
  EXPECT_EQ(nn::CharsetConverterName(3299), nullptr);

  std::string utf8;
  std::size_t bad = 0;
  EXPECT_TRUE(nn::CharsetToUtf8("\xF2\xD5\xD3 ok", 3308, &utf8, &bad));
  EXPECT_EQ(utf8, "\xD0\xA0\xD1\x83\xD1\x81 ok");
  EXPECT_EQ(bad, std::string::npos);
  // 0x81 0x20 is no Shift-JIS character: U+FFFD, and the text goes on.
  EXPECT_TRUE(nn::CharsetToUtf8("a\x93\xfa\x81 b", 28, &utf8, &bad));
  EXPECT_EQ(utf8, "a\xE6\x97\xA5\xEF\xBF\xBD b");
  EXPECT_EQ(bad, 3u);
  EXPECT_FALSE(nn::CharsetToUtf8("abc", 3299, &utf8, &bad));
  EXPECT_EQ(utf8, "");
}

// A set no row has, by any name the converter library knows it by, is
// that library converter's, by an id past every row's; the rows keep
// theirs, and an id past the library's list names no converter.
TEST_F(NlsTest, SetsOnlyTheConverterLibraryKnows) {
  const WORD id = nn::CharsetIdByName("Big5-HKSCS");
  EXPECT_GE(id, 0xC000);
  EXPECT_EQ(nn::CharsetIdByName("hkscs-big5"), id);
  EXPECT_EQ(nn::CharsetIdByName("x-Big5-HKSCS"), id);
  ASSERT_NE(nn::CharsetConverterName(id), nullptr);
  EXPECT_EQ(nn::CharsetIdByName(nn::CharsetConverterName(id)), id);
  EXPECT_EQ(nn::CharsetIdByName("Big5"), 26);
  std::string utf8;
  std::size_t bad = 0;
  // Two characters of Big5 and one of Hong Kong's own (U+5605).
  EXPECT_TRUE(nn::CharsetToUtf8("\xa4\xa4\xa4\xe5\x9d\xef", id, &utf8, &bad));
  EXPECT_EQ(utf8, "\xe4\xb8\xad\xe6\x96\x87\xe5\x98\x85");
  NLS_PINFO set = nullptr;
  ASSERT_EQ(NLS_load_charset(id, &set), NOERROR);
  EXPECT_EQ(NLS_charset_id(set), id);
  EXPECT_EQ(NLS_unload_charset(set), NOERROR);
  EXPECT_EQ(nn::CharsetConverterName(0xFFFF), nullptr);
  EXPECT_EQ(NLS_load_charset(0xFFFF, &set), nnstatus::kUnsupported);
}

TEST_F(NlsTest, LoadByIdentifier) {
  const WORD loadable[] = {23, 26, 27, 28, 31, 32, 33, 38, 40, 64, 80, 81, 82, 85, 144, 160,
                           170, 171, 256, 257, 3072, 3276, 3277, 3301, 3302, 3303, 3304,
                           3306, 3307, 3308, 3309, 3310, 3311, 3356, 3357, 3358, 3400, 3401,
                           3402, 3403, 3404, 3405, 3406, 3407, 3408, 3409, 3410, 3411, 3412,
                           3413, 3414, 3415, 3416, 3417, 3418};
  for (WORD id : loadable) {
    NLS_PINFO info = nullptr;
    EXPECT_EQ(NLS_load_charset(id, &info), NOERROR) << id;
    EXPECT_EQ(NLS_charset_id(info), id);
    EXPECT_EQ(NLS_unload_charset(info), NOERROR);
  }
  const WORD missing[] = {25, 258, 2816, 2817, 2832, 3275, 3278, 3299, 3300, 3305,
                          3312, 3313, 3314, 3338, 9999};
  for (WORD id : missing) {
    NLS_PINFO info = reinterpret_cast<NLS_PINFO>(1);
    EXPECT_EQ(NLS_load_charset(id, &info), nnstatus::kUnsupported) << id;
    EXPECT_EQ(info, nullptr);
  }
  EXPECT_NE(Log().find("character set 3299"), std::string::npos);
  EXPECT_EQ(NLS_charset_id(NLS_current_info()), NLS_CS_LMBCS);
  EXPECT_EQ(NLS_unload_charset(NLS_current_info()), NOERROR);
  int notLoaded = 0;
  EXPECT_EQ(NLS_unload_charset(reinterpret_cast<NLS_PINFO>(&notLoaded)),
            nnstatus::kInvalidHandle);
  WORD size = 4;
  BYTE out[4];
  EXPECT_EQ(NLS_translate(B("a"), 1, out, &size, 0x90, nullptr), nnstatus::kBadArgument);
  size = 4;
  EXPECT_EQ(NLS_translate(B("a"), 1, out, &size, 0, NLS_current_info()), nnstatus::kBadArgument);
}

// Text of ASCII and line ends is copied as it stands: each single byte,
// put where the copy applies, must come out as the converter decodes it in a
// text that goes through the converter (one with an e acute after it).
TEST_F(NlsTest, AsciiTextTranslatesAsTheConverterDecodesIt) {
  const std::string acute = "\xC3\xA9";
  for (int b = 0; b < 0x80; ++b) {
    const std::string text = std::string("x") + static_cast<char>(b) + "yz\r\n0123456789 <p>";
    const std::string viaConverter = nn::LmbcsToUtf8(text + "\x82");
    ASSERT_EQ(viaConverter.substr(viaConverter.size() - acute.size()), acute) << b;
    const std::string expected = viaConverter.substr(0, viaConverter.size() - acute.size());
    EXPECT_EQ(nn::LmbcsToUtf8(text), expected) << b;
    char native[64];
    WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, text.data(), static_cast<WORD>(text.size()), native,
                         sizeof native);
    EXPECT_EQ(std::string(native, n), expected) << b;
  }
  // Cut at the room, with nothing written past it; terminated when room is left.
  char native[8];
  std::memset(native, '#', sizeof native);
  EXPECT_EQ(OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, "abc\r\ndefgh", 10, native, 6), 6);
  EXPECT_EQ(std::string(native, 8), "abc\r\nd##");
  EXPECT_EQ(OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE_NAME, "a\tb", NLS_NULLTERM, native, sizeof native), 3);
  EXPECT_STREQ(native, "a\tb");
}

TEST_F(NlsTest, InvalidLmbcsBecomesQuestionMarks) {
  EXPECT_EQ(nn::LmbcsToUtf8("a\x1C" "b"), "a?b");
  EXPECT_EQ(nn::LmbcsToUtf8(std::string("a\x14\x20", 3)), "a?");
  EXPECT_EQ(nn::Utf8ToLmbcs("a\xFF" "b"), "a?b");
}

} // namespace
