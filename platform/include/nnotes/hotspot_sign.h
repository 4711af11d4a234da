// Signing the action data of a hotspot: the signature travels after the
// data in the hotspot's begin record.
//
// Stand-in: the signature is 24 bytes, a 16-byte digest of the data and
// the process's user name (FNV-1a, two seeds) followed by the first 8
// bytes of that name (zero-padded). It proves nothing; it lets the records
// carry a signature of the platform's shape.
#pragma once

#include "nnotes/global.h"

extern "C" {
// Signs length bytes of data: a new memory handle (OSMemAlloc; the caller
// locks, copies, unlocks and frees it) and its length. kBadArgument for no
// data or no outs.
NN_EXPORT STATUS NSFHotspotSign(const void* data, WORD length, DHANDLE* retSignature, WORD* retLength);
}

namespace nn {
// Test hook: the next NSFHotspotSign fails (kGeneralFailure).
NN_EXPORT void FailNextHotspotSign();
} // namespace nn
