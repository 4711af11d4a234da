// MD5 digests (RFC 1321) with the engine's text form: 32 lower-case
// hexadecimal digits of the 16 digest bytes in order.
//
// The context streams: bytes given in any number of Md5Update calls, split
// anywhere, give the digest of the whole input.
#pragma once

#include "nnotes/global.h"

#include <cstdint>

// Bytes of the text form: 32 digits and a NUL.
constexpr DWORD kMd5HexSize = 33;
// Bytes of one MD5 block.
constexpr DWORD kMd5BlockSize = 64;

struct Md5Context {
  DWORD Processed;  // bytes already run through the block function (grows by 64)
  DWORD State[4];   // the chaining words A, B, C, D
  DWORD Fill;       // bytes waiting in Block, 0 to 63 between calls
  // Bytes given so far. The final block carries this as a 64-bit bit count,
  // so inputs of 512 MiB and more still digest as every other MD5 does.
  std::uint64_t Total;
  BYTE Block[kMd5BlockSize];  // the partial block
};

// Zero-fills the context and sets the initial chaining words. 257 for a
// null context.
STATUS Md5Init(Md5Context* context);

// Adds count bytes. Nothing happens for a null context, or for null bytes.
void Md5Update(Md5Context* context, const void* bytes, DWORD count);

// Completes the message (0x80, zeros, the bit count) on a copy of the
// context and writes the digest as 32 lower-case hexadecimal digits and a
// NUL into destination (kMd5HexSize bytes). The context itself is left as
// it was, so more bytes may follow. 257 for a null context or destination
// (nothing written).
STATUS Md5FinalHex(const Md5Context* context, char* destination);
