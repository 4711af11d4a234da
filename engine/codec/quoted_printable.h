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
