// Quoted-printable content-transfer-encoding of a whole body (RFC 2045):
// lines of at most 76 characters with soft breaks, CR LF line ends, "="
// and bytes outside printable ASCII written as "=XX", a blank before a
// line end escaped.
#pragma once

#include "nnotes/global.h"

// Encodes length bytes into out (capacity bytes); a line feed of the input,
// with or without a CR before it, is one line end. True with *written set,
// false (nothing promised about out) when the text does not fit.
bool QuotedPrintableEncode(const BYTE* bytes, DWORD length, char* out, DWORD capacity, DWORD* written);

// Byte escapes sixteen at a time on x86 CPUs with AVX-512 byte compress
// (VBMI2): true when this CPU and build run QuotedPrintableEscapeBlock.
bool QuotedPrintableBlocksAvailable();
// Writes the first count (at most 16) of the 16 bytes at in to out: the
// bytes whose bit is set in escapes as "=" and two upper-case hex digits,
// the others as they are. Reads 16 bytes and stores 64 at out (what lies
// past the bytes written is left undefined); returns the bytes written.
// Only for a CPU where QuotedPrintableBlocksAvailable() holds.
DWORD QuotedPrintableEscapeBlock(const BYTE* in, DWORD count, unsigned escapes, BYTE* out);
