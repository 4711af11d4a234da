// Quoted-printable content-transfer-encoding of a whole body (RFC 2045):
// lines of at most 76 characters with soft breaks, CR LF line ends (a line
// break of text only; any other CR or LF is a byte, "=0D" and "=0A"), "="
// and bytes outside printable ASCII written as "=XX", a blank before a
// line end escaped. And its decoding.
#pragma once

#include "nnotes/global.h"

#include <cstdint>
#include <string>
#include <string_view>

// What the CR and LF bytes of a body are to its encoding.
enum class QpContent {
  // Text in CR LF lines: each CR LF pair is a line break of the text and
  // written as one; a CR or LF alone is a byte of the text, escaped.
  kTextLines,
  // Anything else (a part that is not text, or text whose line ends are not
  // all CR LF): every CR and LF is escaped, so each byte comes back.
  kBytes,
};
// kTextLines for the content of a text part whose every CR and LF stands in
// a CR LF pair, else kBytes.
QpContent QuotedPrintableContentOf(bool textPart, const BYTE* bytes, DWORD length);

// Encodes length bytes into out (capacity bytes), their CR and LF bytes as
// content says. True with *written set, false (nothing promised about out)
// when the text does not fit.
bool QuotedPrintableEncode(const BYTE* bytes, DWORD length, QpContent content, char* out, DWORD capacity,
                           DWORD* written);
// A capacity QuotedPrintableEncode never passes for length bytes (every
// byte escaped, a soft break after every 72 characters), in 64 bits so
// that it cannot wrap.
std::uint64_t QuotedPrintableEncodedMax(std::uint64_t length);

// Decodes quoted-printable text: "=XX" (either case) is its byte, a soft
// break ("=" before CR LF or LF) vanishes, every other byte (a stray "=",
// the text's own line ends) stays as it stands.
std::string QuotedPrintableDecode(std::string_view text);

// Byte escapes sixteen at a time on x86 CPUs with AVX-512 byte compress
// (VBMI2): true when this CPU and build run QuotedPrintableEscapeBlock.
bool QuotedPrintableBlocksAvailable();
// Writes the first count (at most 16) of the 16 bytes at in to out: the
// bytes whose bit is set in escapes as "=" and two upper-case hex digits,
// the others as they are. Reads 16 bytes and stores 64 at out (what lies
// past the bytes written is left undefined); returns the bytes written.
// Only for a CPU where QuotedPrintableBlocksAvailable() holds.
DWORD QuotedPrintableEscapeBlock(const BYTE* in, DWORD count, unsigned escapes, BYTE* out);

// Rules of QuotedPrintableRun beyond those it always applies.
enum QuotedPrintableRunRule : unsigned {
  // Bytes from 0x80 on are escaped one by one (else the run stops at them).
  kQpRunEscapeHigh = 1,
  // A CR LF pair stands for itself (else the run stops at CR and LF).
  kQpRunCrLfPairs = 2,
};
// Encodes the bytes at in, 64 at a time, for as long as each is one that
// quoted-printable writes on its own: printable ASCII but "=" and "F", and
// the blank unless CR, LF or NUL follows it, as they are; "=" and DEL as
// "=" and two upper-case hex digits; and what rules add. Stops at the first
// other byte (a CR LF pair counts only when both bytes are in one block of
// 64), when 64 or fewer bytes of length are left, or when room falls below
// kQuotedPrintableRunRoom (stores reach that far). Returns the bytes taken,
// with *written set to the bytes stored at out. Only for a CPU where
// QuotedPrintableBlocksAvailable() holds.
constexpr DWORD kQuotedPrintableRunRoom = 256;
DWORD QuotedPrintableRun(const BYTE* in, DWORD length, unsigned rules, BYTE* out, DWORD room, DWORD* written);

// Line feeds of the length bytes at text, a bit each: bit k of
// masks[k / 64] is set where byte k is one; (length + 63) / 64 words are
// written, their bits past length clear. Reads no byte past length.
void QuotedPrintableLineFeeds(const BYTE* text, DWORD length, std::uint64_t* masks);
