// Moves of short byte runs through registers rather than a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Moves n bytes (sizeof(Word) <= n <= 2 * sizeof(Word)) as two overlapping
// loads and stores of one Word each.
template <typename Word>
inline void MoveOverlapping(void* to, const void* from, std::size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  Word a, b;
  std::memcpy(&a, f, sizeof a);
  std::memcpy(&b, f + n - sizeof b, sizeof b);
  std::memcpy(t, &a, sizeof a);
  std::memcpy(t + n - sizeof b, &b, sizeof b);
}

// Copies n bytes (the runs must not overlap). Most runs the callers move
// are a few bytes long: those up to 32 bytes go as two overlapping loads
// and stores of the widest size that fits, longer ones through memcpy.
inline void MoveShortBytes(void* to, const void* from, std::size_t n) {
  struct Bytes16 {
    unsigned char b[16];
  };
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    MoveOverlapping<Bytes16>(to, from, n);
  } else if (n >= 8) {
    MoveOverlapping<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    MoveOverlapping<std::uint32_t>(to, from, n);
  } else if (n >= 2) {
    MoveOverlapping<std::uint16_t>(to, from, n);
  } else if (n == 1) {
    *static_cast<unsigned char*>(to) = *static_cast<const unsigned char*>(from);
  }
}
