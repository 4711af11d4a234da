// Shared pieces of the character-set modules: the LMBCS codec (ICU's LMBCS-1
// converter behind the platform's own spellings), ICU converters for the
// loaded sets, and the loaded-set record.
#pragma once

#include "nnotes/nls.h"

#include <unicode/ucnv.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

struct NLS_INFO {
  WORD csid = 0;
  const char* icuName = nullptr; // converter name; LMBCS-1 for the current set
  std::mutex lock;               // one translation at a time per loaded set
  UConverter* conv = nullptr;    // opened on load; null for the current set
};

namespace nn::nls {

// True when info stands for LMBCS with the platform's own spellings.
bool IsLmbcs(const NLS_INFO* info);

// LMBCS bytes -> UTF-16. Every valid spelling decodes; bytes that are no
// character become '?'.
std::u16string DecodeLmbcs(std::string_view lmbcs);
// UTF-16 -> LMBCS, the platform's own spelling first (override table).
// Lone surrogates become '?'.
void EncodeLmbcs(std::u16string_view text, std::string& out);
// One code point -> LMBCS.
void EncodeLmbcsCodePoint(UChar32 c, std::string& out);
// Copies LMBCS text (item values) into a buffer of capacity bytes (the
// terminating zero included), cut on a character boundary, so a cut never
// parts a character's bytes (nor the halves of a surrogate pair). Returns
// the bytes copied.
std::size_t CopyBoundedLmbcs(char* buffer, std::size_t capacity, std::string_view text);
// The UTF-16 unit of the three-byte Unicode group character (0x14) at p.
unsigned UnicodeGroupUnit(const BYTE* p);

// True when every byte of an LMBCS text is a character that UTF-8 spells
// with the same byte: printable ASCII, tab, line feed and carriage return.
// Such a text translates to itself.
bool SameInUtf8(std::string_view lmbcs);

// The largest prefix length of an LMBCS / UTF-8 text that fits room bytes
// and ends on a character boundary.
std::size_t LmbcsCut(std::string_view text, std::size_t room);
std::size_t Utf8Cut(std::string_view text, std::size_t room);

// True for the current set and for sets loaded and not yet unloaded.
bool IsKnownInfo(const NLS_INFO* info);

// Bytes of a terminated text in the set of info, terminator included (a
// 16-bit zero for UCS-2, else a zero byte).
std::size_t TerminatedLength(const NLS_INFO* info, const BYTE* text);
// Bytes of the character at p in the set of info, given avail bytes.
std::size_t CharLengthIn(NLS_INFO* info, const BYTE* p, std::size_t avail);
// Text in the set of info -> UTF-16.
std::u16string DecodeIn(NLS_INFO* info, std::string_view bytes);

// Converter name for a platform character-set id, or null when none.
const char* IcuNameForCharset(WORD csid);
// Opens a converter that substitutes '?' both ways; null on failure.
UConverter* OpenConverter(const char* name);

// Text in a set (through an opened converter) <-> UTF-16.
std::u16string DecodeWith(UConverter* conv, std::string_view bytes);
// Encodes into the set; *cut receives the largest prefix that fits room and
// ends on a character boundary.
std::string EncodeWith(UConverter* conv, std::u16string_view text,
                       std::size_t room, std::size_t* cut);

// The collation sort key of an LMBCS text with NLS_COMPARE_* flags: two
// texts compare as their keys compare bytewise (memcmp), so keys can be
// stored and ordered by an index.
std::string SortKey(std::string_view lmbcs, WORD flags);
// The version of the collation rules behind the sort keys; keys made under
// another version must be made again.
std::string CollatorVersion();

} // namespace nn::nls
