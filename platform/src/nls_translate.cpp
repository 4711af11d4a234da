// Translation between LMBCS and the loaded sets, LMBCS <-> native (UTF-8),
// and the character-length services.
#include "nls_internal.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

namespace nn::nls {

// The length returned counts the terminator: "AB" gives 3 in a byte set and 6 in the Unicode set.
// A null info takes the strlen path, which is how LMBCS input is measured. Nothing bounds the
// scan, so the text must be terminated.
std::size_t TerminatedLength(const NLS_INFO* info, const BYTE* text) {
  if (info && info->csid == NLS_CS_UNICODE) {
    // Both bytes of a unit must be zero, since one half often is: 41 00 00 00 passes the first
    // unit, stops at n = 2 and returns 4.
    std::size_t n = 0;
    while (text[n] != 0 || text[n + 1] != 0) n += 2;
    return n + 2;
  }
  return std::strlen(reinterpret_cast<const char*>(text)) + 1;
}

std::u16string DecodeIn(NLS_INFO* info, std::string_view bytes) {
  if (!info->conv) return DecodeLmbcs(bytes);
  // The converter belongs to the set and keeps state while it works, so the lock spans the whole
  // conversion. The LMBCS path above needs none, having one converter per thread.
  std::lock_guard<std::mutex> g(info->lock);
  return DecodeWith(info->conv, bytes);
}

// Lets the converter consume one character and measures how far the source pointer moved. The
// error code is not looked at: malformed bytes count for as many as the converter took.
std::size_t CharLengthIn(NLS_INFO* info, const BYTE* p, std::size_t avail) {
  if (IsLmbcs(info)) return LmbcsCharLength(p, avail);
  if (avail == 0) return 0;
  std::lock_guard<std::mutex> g(info->lock);
  // Drops state left by an earlier conversion, which could otherwise change how these bytes are
  // read.
  ucnv_resetToUnicode(info->conv);
  const char* src = reinterpret_cast<const char*>(p);
  UErrorCode err = U_ZERO_ERROR;
  ucnv_getNextUChar(info->conv, &src, src + avail, &err);
  std::size_t n = static_cast<std::size_t>(src - reinterpret_cast<const char*>(p));
  // At least 1 for non-empty input, so a loop that adds up the lengths moves on each time.
  return n == 0 ? 1 : n;
}

} // namespace nn::nls

namespace {

using nn::nls::IsLmbcs;

// Finishes a translation: copies what fits, cut on a character boundary.
NLS_STATUS Deliver(const std::string& result, std::size_t cut, BYTE* out,
                   WORD* outSize) {
  // The caller may pass a null out with a room of 0; cut is 0 then and the copy is skipped.
  if (cut > 0) std::memcpy(out, result.data(), cut);
  *outSize = static_cast<WORD>(cut);
  // On kBufferTooSmall the characters that did fit are still in out, and outSize gives their
  // bytes.
  return cut < result.size() ? nnstatus::kBufferTooSmall : NOERROR;
}

// Delivers LMBCS text, cut between characters when it does not fit.
NLS_STATUS DeliverLmbcs(const std::string& lmbcs, BYTE* out, WORD* outSize, WORD room) {
  // A character is never split: the euro, 14 20 AC, with a room of 2 delivers nothing.
  return Deliver(lmbcs, nn::nls::LmbcsCut(lmbcs, room), out, outSize);
}

std::string EncodeLmbcs(std::u16string_view text) {
  std::string lmbcs;
  nn::nls::EncodeLmbcs(text, lmbcs);
  return lmbcs;
}

// The input bytes; NLS_NULLTERM reaches through the terminator of the set
// (null: LMBCS).
std::string_view Input(const NLS_INFO* set, const BYTE* in, WORD inLen) {
  // The terminator is part of the view, so it is translated and counted in the output like any
  // other character.
  std::size_t len = inLen == NLS_NULLTERM ? nn::nls::TerminatedLength(set, in) : inLen;
  return std::string_view(reinterpret_cast<const char*>(in), len);
}

// Four or more bytes are read as a 32-bit code point, two or three as one 16-bit unit, fewer are
// refused. With NLS_NULLTERM four bytes must be readable. The values are in host byte order, and
// memcpy allows an unaligned in.
NLS_STATUS FromCodePoint(const BYTE* in, WORD inLen, BYTE* out, WORD* outSize,
                         WORD room) {
  UChar32 c;
  if (inLen == NLS_NULLTERM || inLen >= 4) {
    uint32_t v;
    std::memcpy(&v, in, 4);
    // A value above 0x7FFFFFFF turns negative here and is encoded as a question mark.
    c = static_cast<UChar32>(v);
  } else if (inLen >= 2) {
    uint16_t v;
    std::memcpy(&v, in, 2);
    c = v;
  } else {
    return nnstatus::kBadArgument;
  }
  std::string lmbcs;
  nn::nls::EncodeLmbcsCodePoint(c, lmbcs);
  return DeliverLmbcs(lmbcs, out, outSize, room);
}

NLS_STATUS IntoLmbcs(const BYTE* in, WORD inLen, BYTE* out, WORD* outSize,
                     WORD room, NLS_PINFO info) {
  return DeliverLmbcs(EncodeLmbcs(nn::nls::DecodeIn(info, Input(info, in, inLen))), out,
                      outSize, room);
}

NLS_STATUS OutOfLmbcs(const BYTE* in, WORD inLen, BYTE* out, WORD* outSize,
                      WORD room, NLS_PINFO info) {
  // The input is LMBCS whatever info says, hence the null set: its terminator is one byte even
  // when the target is Unicode.
  std::u16string text = nn::nls::DecodeLmbcs(Input(nullptr, in, inLen));
  // LMBCS to LMBCS is decoded and encoded again too, which brings table characters to the
  // platform's spelling: a euro stored as 03 80 leaves as 14 20 AC.
  if (IsLmbcs(info) || !info->conv) return DeliverLmbcs(EncodeLmbcs(text), out, outSize, room);
  std::size_t cut = 0;
  std::string result;
  {
    std::lock_guard<std::mutex> g(info->lock);
    // The result holds the whole translation and cut only the part that fits; Deliver compares the
    // two to report a short buffer.
    result = nn::nls::EncodeWith(info->conv, text, room, &cut);
  }
  return Deliver(result, cut, out, outSize);
}

bool AtTerminator(const NLS_INFO* info, const BYTE* p) {
  if (info->csid == NLS_CS_UNICODE) return p[0] == 0 && p[1] == 0;
  return p[0] == 0;
}

// The longest LMBCS character: a surrogate pair of the Unicode group.
constexpr std::size_t kLongestLmbcsChar = 6;

// Bytes of the character at p, reading no further than the character (and
// never past a terminator).
std::size_t CharAt(NLS_INFO* info, const BYTE* p) {
  // Six is a ceiling, not the real size: LmbcsCharLength stops at a NUL and reads a fourth byte
  // only after a first surrogate half.
  if (IsLmbcs(info) || !info->conv) return nn::LmbcsCharLength(p, kLongestLmbcsChar);
  if (info->csid == NLS_CS_UNICODE) {
    // Units are low byte first on any host. The second unit is read only after a lead half: 3D D8
    // 00 DE is D83D DE00, four bytes.
    auto lead = static_cast<uint16_t>(p[0] | p[1] << 8);
    if (!U16_IS_LEAD(lead)) return 2;
    auto trail = static_cast<uint16_t>(p[2] | p[3] << 8);
    return U16_IS_TRAIL(trail) ? 4 : 2;
  }
  std::size_t k = 0;
  while (k < 4 && p[k] != 0) ++k;
  // The converter sees at most four bytes, none of them NUL. A NUL itself counts as one byte.
  return k == 0 ? 1 : nn::nls::CharLengthIn(info, p, k);
}

} // namespace

NLS_STATUS NLS_translate(const BYTE* in, WORD inLen, BYTE* out, WORD* outSize,
                         WORD flags, NLS_PINFO info) {
  if (!outSize || (!out && *outSize > 0) || (!in && inLen > 0))
    return nnstatus::kBadArgument;
  // outSize carries the room in and the byte count out, so it is saved before being cleared;
  // refusals from here on leave 0.
  WORD room = *outSize;
  *outSize = 0;
  // Code points are handled before info is checked, so that form works without a known set.
  if (flags & NLS_SOURCEISCODEPOINT) {
    if (!in) return nnstatus::kBadArgument;
    return FromCodePoint(in, inLen, out, outSize, room);
  }
  if (!nn::nls::IsKnownInfo(info)) return nnstatus::kBadArgument;
  // Tested first, so this direction wins when flags for both are set.
  if (flags & NLS_TARGETISLMBCS)
    return IntoLmbcs(in, inLen, out, outSize, room, info);
  if (flags & (NLS_SOURCEISLMBCS | NLS_TARGETISLOADED))
    return OutOfLmbcs(in, inLen, out, outSize, room, info);
  return nnstatus::kBadArgument;
}

NLS_STATUS NLS_string_bytes(const BYTE* text, WORD nChars, WORD* bytes,
                            NLS_PINFO info) {
  if (!bytes) return nnstatus::kBadArgument;
  *bytes = 0;
  if (!text || !nn::nls::IsKnownInfo(info)) return nnstatus::kBadArgument;
  if (nChars == NLS_NULLTERM) {
    std::size_t n = nn::nls::TerminatedLength(info, text);
    // The count is returned in a WORD and cannot pass 65535.
    if (n > 0xFFFF) return nnstatus::kBufferTooSmall;
    *bytes = static_cast<WORD>(n);
    return NOERROR;
  }
  // Character by character, so that a text without a terminator (the text
  // of a record) is read no further than the characters asked for.
  std::size_t pos = 0;
  // The terminator ends the count and is not included: "AB" with nChars 5 gives 2, while
  // NLS_NULLTERM gives 3.
  for (WORD i = 0; i < nChars && !AtTerminator(info, text + pos); ++i) {
    pos += CharAt(info, text + pos);
    if (pos > 0xFFFF) return nnstatus::kBufferTooSmall;
  }
  *bytes = static_cast<WORD>(pos);
  return NOERROR;
}

NLS_STATUS NLS_string_chars(const BYTE* text, WORD nBytes, WORD* chars,
                            NLS_PINFO info) {
  if (!chars) return nnstatus::kBadArgument;
  *chars = 0;
  if (!text || !nn::nls::IsKnownInfo(info)) return nnstatus::kBadArgument;
  std::size_t len = nBytes;
  // The terminator is taken off again, so it is not counted as a character.
  if (nBytes == NLS_NULLTERM)
    len = nn::nls::TerminatedLength(info, text) -
          (info->csid == NLS_CS_UNICODE ? 2 : 1);
  std::size_t pos = 0;
  WORD count = 0;
  while (pos < len) {
    pos += nn::nls::CharLengthIn(info, text + pos, len - pos);
    ++count;
  }
  *chars = count;
  return NOERROR;
}

WORD NLS_char_size(const BYTE* text, NLS_PINFO info) {
  if (!text) return 0;
  return static_cast<WORD>(
      CharAt(nn::nls::IsKnownInfo(info) ? info : NLS_current_info(), text));
}

BOOL NLS_isleadbyte(BYTE byte, NLS_PINFO info) {
  // The followers are non-zero because a NUL would end an LMBCS character early: 14 80 80 measures
  // 3, 41 80 80 measures 1.
  const BYTE probe[3] = {byte, 0x80, 0x80};
  if (!nn::nls::IsKnownInfo(info) || IsLmbcs(info) || !info->conv)
    return nn::LmbcsCharLength(probe, 3) > 1;
  return nn::nls::CharLengthIn(info, probe, 3) > 1;
}

// Returns the bytes written without the NUL, which is added only where room is left: a result of
// exactly outLen bytes is not terminated.
WORD OSTranslate(WORD mode, const char* in, WORD inLen, char* out, WORD outLen) {
  if (!out || outLen == 0) return 0;
  out[0] = '\0';
  if (!in) return 0;
  std::size_t len = inLen == NLS_NULLTERM ? std::strlen(in) : inLen;
  std::string_view text(in, len);
  const bool toNative = mode == OS_TRANSLATE_LMBCS_TO_NATIVE || mode == OS_TRANSLATE_LMBCS_TO_NATIVE_NAME;
  if (toNative && nn::nls::SameInUtf8(text)) {
    // The text is its own translation: copied straight into out, cut where
    // the room ends (every byte is a whole character).
    const std::size_t cut = std::min<std::size_t>(len, outLen);
    std::memmove(out, in, cut);
    if (cut < outLen) out[cut] = '\0';
    return static_cast<WORD>(cut);
  }
  std::string result;
  std::size_t cut = 0;
  switch (mode) {
  case OS_TRANSLATE_NATIVE_TO_LMBCS:
    result = nn::Utf8ToLmbcs(text);
    cut = nn::nls::LmbcsCut(result, outLen);
    break;
  case OS_TRANSLATE_LMBCS_TO_NATIVE:
  case OS_TRANSLATE_LMBCS_TO_NATIVE_NAME:
    result = nn::LmbcsToUtf8(text);
    // Steps back over continuation bytes: E2 82 AC with a room of 2 is cut to 0.
    cut = nn::nls::Utf8Cut(result, outLen);
    break;
  default:
    AddInLogMessageText("NLS: unknown translation mode %u", nnstatus::kBadArgument,
                        static_cast<unsigned>(mode));
    return 0;
  }
  std::memcpy(out, result.data(), cut);
  if (cut < outLen) out[cut] = '\0';
  return static_cast<WORD>(cut);
}
