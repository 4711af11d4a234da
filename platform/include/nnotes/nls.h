// Character sets: the platform's native set LMBCS, loading of other sets by
// their platform identifier, translation, character lengths and collation.
//
// LMBCS in brief (what the length rules below rely on): bytes 0x20-0xFF and
// the lone controls NUL, TAB, LF, CR and 0x19 are one-byte characters (0x80
// and above in code page 850); a group byte 0x01-0x06, 0x08, 0x0B or 0x0F
// starts a two-byte character; 0x10-0x13 (Far East double-byte groups) and
// 0x14 (UCS-2, high byte first) start a three-byte character. Any other byte
// below 0x20 is a stray byte and counts as one character.
//
// Texts are passed with a 16-bit length; NLS_NULLTERM as the length means a
// NUL-terminated text, and the terminator then belongs to the text.
#pragma once

#include "nnotes/global.h"

#include <cstddef>
#include <string>
#include <string_view>

// Status of a character-set call: 0 or a platform status (status.h).
using NLS_STATUS = STATUS;

// Information on one character set: the current set (LMBCS) or one loaded
// by NLS_load_charset. Opaque to callers.
struct NLS_INFO;
using NLS_PINFO = NLS_INFO*;

// Length value meaning "a NUL-terminated text, NUL included".
constexpr WORD NLS_NULLTERM = 0xFFFF;

// Platform character-set identifiers named by callers (the rest are found
// by name, CharsetIdByName, and load the same way).
constexpr WORD NLS_CS_ASCII = 31;
constexpr WORD NLS_CS_ISO88591 = 32;
constexpr WORD NLS_CS_UNICODE = 160; // UCS-2 in host (little-endian) order
constexpr WORD NLS_CS_UTF7 = 170;
constexpr WORD NLS_CS_UTF8 = 171;
constexpr WORD NLS_CS_LMBCS = 256;

// Control flags of NLS_translate.
constexpr WORD NLS_TARGETISLMBCS = 0x0008;   // loaded set -> LMBCS
constexpr WORD NLS_SOURCEISLMBCS = 0x0010;   // LMBCS -> loaded set (with 0x80)
constexpr WORD NLS_SOURCEISCODEPOINT = 0x0040; // one Unicode code point -> LMBCS
constexpr WORD NLS_TARGETISLOADED = 0x0080;  // LMBCS -> loaded set (with 0x10)

// Collation flags of NLS_compare.
constexpr WORD NLS_COMPARE_ACCENT = 0x0001; // accents differ
constexpr WORD NLS_COMPARE_CASE = 0x0002;   // letter case differs

// Modes of OSTranslate. The native set of this platform is UTF-8.
constexpr WORD OS_TRANSLATE_NATIVE_TO_LMBCS = 0;
constexpr WORD OS_TRANSLATE_LMBCS_TO_NATIVE = 1;
// Mode 4: LMBCS to native for names that are logged and searched for an
// ASCII suffix (attachment names); it gives the same text as mode 1.
constexpr WORD OS_TRANSLATE_LMBCS_TO_NATIVE_NAME = 4;

extern "C" {
// The information of the current (native) character set, LMBCS. Never null;
// unloading it does nothing.
NN_EXPORT NLS_PINFO NLS_current_info();

// Loads a character set by its platform identifier. An identifier this
// platform has no converter for (BASE64, ASN1, T61, VISCII, ...) gives 259
// and a log line; *info is then null.
NN_EXPORT NLS_STATUS NLS_load_charset(WORD csid, NLS_PINFO* info);
// Releases a set from NLS_load_charset. An unknown pointer gives 264.
NN_EXPORT NLS_STATUS NLS_unload_charset(NLS_PINFO info);
// The platform identifier of a set (256 for the current one), 0 for null.
NN_EXPORT WORD NLS_charset_id(NLS_PINFO info);

// Translates text. Flags choose the direction:
//   0x90 (0x10 and/or 0x80): LMBCS in, the loaded set out;
//   0x08: the loaded set in, LMBCS out;
//   0x40: one Unicode code point in host order (a 32-bit value when the
//         length is NLS_NULLTERM or at least 4, else a 16-bit one) in, its
//         LMBCS form out; the info is not used.
// *outSize holds the room on entry and the bytes written on return. The
// result is cut on a character boundary when it does not fit (status 268,
// the cut text written). Characters the target lacks become '?'.
NN_EXPORT NLS_STATUS NLS_translate(const BYTE* in, WORD inLen, BYTE* out,
                                   WORD* outSize, WORD flags, NLS_PINFO info);

// Bytes of the first nChars characters of text (NLS_NULLTERM: the whole
// terminated text, NUL included). The count stops early at a NUL, which
// is then not counted, so a text is never read past its terminator.
NN_EXPORT NLS_STATUS NLS_string_bytes(const BYTE* text, WORD nChars,
                                      WORD* bytes, NLS_PINFO info);
// Characters in the first nBytes bytes of text (NLS_NULLTERM: up to the
// terminator, which is not counted). A character cut by the end counts.
NN_EXPORT NLS_STATUS NLS_string_chars(const BYTE* text, WORD nBytes,
                                      WORD* chars, NLS_PINFO info);
// Bytes of the character that starts at text (1 to 3 in LMBCS); never
// reads past a NUL.
NN_EXPORT WORD NLS_char_size(const BYTE* text, NLS_PINFO info);
// TRUE when the byte starts a character of more than one byte.
NN_EXPORT BOOL NLS_isleadbyte(BYTE byte, NLS_PINFO info);
// TRUE when the character at text separates words (blank, punctuation,
// symbol, control); letters, digits and marks do not.
NN_EXPORT BOOL NLS_isword_separator(const BYTE* text, NLS_PINFO info);
// Collating comparison: <0, 0 or >0. Lengths may be NLS_NULLTERM. Flags:
// NLS_COMPARE_ACCENT, NLS_COMPARE_CASE; without them "A", "a" and "a-acute"
// compare equal. Two spellings of one character always compare equal.
NN_EXPORT int NLS_compare(const BYTE* a, WORD aLen, const BYTE* b, WORD bLen,
                          WORD flags, NLS_PINFO info);

// Translates between LMBCS and the native set (modes above). Returns the
// bytes written, at most outLen; the result is NUL-terminated when room is
// left, and cut on a character boundary. inLen may be NLS_NULLTERM.
NN_EXPORT WORD OSTranslate(WORD mode, const char* in, WORD inLen, char* out,
                           WORD outLen);
}

namespace nn {
// Text helpers for C++ callers (engine, formulas): whole-text conversions
// between UTF-8 and LMBCS, unbounded. Invalid input becomes '?'.
NN_EXPORT std::string LmbcsToUtf8(std::string_view lmbcs);
NN_EXPORT std::string Utf8ToLmbcs(std::string_view utf8);
// Bytes of the LMBCS character at p, given avail bytes there (0 when none).
NN_EXPORT std::size_t LmbcsCharLength(const BYTE* p, std::size_t avail);
// Collating comparison of two LMBCS texts with NLS_COMPARE_* flags.
NN_EXPORT int LmbcsCompare(std::string_view a, std::string_view b, WORD flags);
// The identifier of a character-set name as option strings, MIME and HTML
// write it (any case): the platform's own spellings ("ISO88592", "KOI8",
// "UNICODE"), then every alias the converter library knows of a set the
// platform has (IANA and common names: "KOI8-R", "latin2", "cp1251"),
// also behind a leading "x-"; then a name longer than 3 characters that
// holds 1252, 1251 or 1250 is that Windows set; last, any other converter
// the converter library opens ("Big5-HKSCS"), by an id of its own from
// 0xC000 on. 0 for a name of no set.
NN_EXPORT WORD CharsetIdByName(const char* name);
// The converter name of a set ("KOI8-R", "UTF-16LE"); null when the
// platform has no converter for it.
NN_EXPORT const char* CharsetConverterName(WORD csid);
} // namespace nn
