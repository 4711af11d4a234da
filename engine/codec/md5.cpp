// MD5 (RFC 1321): the block function over 64-byte blocks, the streaming
// context and the final padding with the hexadecimal text form.
//
// Message words are read little-endian from the block bytes, so the result
// does not depend on the host's byte order.
#include "codec/md5.h"

#include "EngineServices.h"

#include "nnotes/status.h"

#include <cstdio>
#include <cstring>

namespace {

// Per-round shift amounts.
constexpr unsigned kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// The sine table: floor(abs(sin(i + 1)) * 2^32).
constexpr DWORD kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Md5Init copies these four words into State as they stand, so their order must match the a, b, c,
// d that RunBlock loads.
constexpr DWORD kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// n must be 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
DWORD RotateLeft(DWORD v, unsigned n) { return (v << n) | (v >> (32 - n)); }

void RunBlock(DWORD state[4], const BYTE* block) {
  DWORD m[16];
  for (int i = 0; i < 16; ++i) {
    const BYTE* p = block + 4 * i;
    // Each byte is widened before its shift, as a promoted int could overflow at << 24. Bytes 01
    // 02 03 04 give 0x04030201.
    m[i] = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
  }
  DWORD a = state[0], b = state[1], c = state[2], d = state[3];
  for (unsigned i = 0; i < 64; ++i) {
    DWORD f;
    unsigned g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each group of sixteen steps uses every message word once, in its own order: here i = 16,
      // 17, 18 pick words 1, 6, 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The old d is saved first because it becomes a; c must take b before b changes.
    const DWORD next = d;
    d = c;
    c = b;
    b = b + RotateLeft(a + f + kSine[i] + m[g], kShift[i]);
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

STATUS Md5Init(Md5Context* context) {
  if (context == nullptr) return nnstatus::kGeneralFailure;
  std::memset(context, 0, sizeof *context);
  std::memcpy(context->State, kInitialState, sizeof kInitialState);
  return NOERROR;
}

void Md5Update(Md5Context* context, const void* bytes, DWORD count) {
  if (context == nullptr || bytes == nullptr || count == 0) return;
  const BYTE* in = static_cast<const BYTE*>(bytes);
  context->Total += count;
  if (context->Fill > 0) {
    const DWORD take =
        count < kMd5BlockSize - context->Fill ? count : kMd5BlockSize - context->Fill;
    std::memcpy(context->Block + context->Fill, in, take);
    context->Fill += take;
    in += take;
    count -= take;
    // A block still short must end the call here, or the code below would reset Fill and lose the
    // waiting bytes.
    if (context->Fill < kMd5BlockSize) return;
    RunBlock(context->State, context->Block);
    context->Processed += kMd5BlockSize;
    context->Fill = 0;
  }
  // Whole blocks run straight from the caller's memory; Block is empty by now.
  for (; count >= kMd5BlockSize; in += kMd5BlockSize, count -= kMd5BlockSize) {
    RunBlock(context->State, in);
    context->Processed += kMd5BlockSize;
  }
  // At most 63 bytes are left, and they start a fresh block, so Fill is set and not added to.
  std::memcpy(context->Block, in, count);
  context->Fill = count;
}

STATUS Md5FinalHex(const Md5Context* context, char* destination) {
  if (context == nullptr || destination == nullptr) return nnstatus::kGeneralFailure;
  Md5Context last = *context;
  // Taken before the padding goes through Md5Update, which adds to last.Total.
  const std::uint64_t bits = last.Total * 8;
  // 0x80, then zeros up to 56 bytes into a block, then the bit count.
  BYTE tail[2 * kMd5BlockSize] = {0x80};
  // At least one byte, so 0x80 always fits: Fill 55 gives 1, while Fill 56 gives 64 and spills
  // into a second block.
  const DWORD padding = (last.Fill < 56 ? 56 : 120) - last.Fill;
  for (int i = 0; i < 8; ++i) tail[padding + i] = static_cast<BYTE>(bits >> (8 * i));
  // Fill, padding and the 8 count bytes make 64 or 128, so this call runs the last block and State
  // is final.
  Md5Update(&last, tail, padding + 8);

  char* out = destination;
  for (DWORD word : last.State) {
    // Low byte first: 0x67452301 prints as 01234567. Each snprintf also writes a NUL that the next
    // pair overwrites; the last one ends the text.
    for (int i = 0; i < 4; ++i, out += 2) {
      std::snprintf(out, 3, "%2.2x", static_cast<unsigned>((word >> (8 * i)) & 0xFF));
    }
  }
  return NOERROR;
}

// A count of 0 with non-null bytes gives the digest of empty input; null bytes fail even then.
STATUS Md5HexOfBytes(const void* bytes, DWORD count, char* destination) {
  if (bytes == nullptr || destination == nullptr) return nnstatus::kGeneralFailure;
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, bytes, count);
  return Md5FinalHex(&context, destination);
}
