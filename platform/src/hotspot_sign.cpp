// NSFHotspotSign (see hotspot_sign.h).
#include "nnotes/hotspot_sign.h"

#include "nnotes/names.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Signs a piece of data for the current user: NSFHotspotSign hashes the data and then the user's
// name into two digests and returns them, with the start of the name, in a new memory object.
// FailNextHotspotSign sets a flag shared by all threads, and the next call to get past the
// argument check consumes it and fails.
std::atomic<bool> failNext{false};

constexpr WORD kSignatureSize = 24;

std::uint64_t Fnv(const BYTE* p, std::size_t n, std::uint64_t h) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

} // namespace

namespace nn {
void FailNextHotspotSign() { failNext = true; }
} // namespace nn

extern "C" STATUS NSFHotspotSign(const void* data, WORD length, DHANDLE* retSignature, WORD* retLength) {
  if (data == nullptr || retSignature == nullptr || retLength == nullptr) return nnstatus::kBadArgument;
  *retSignature = NULLHANDLE;
  *retLength = 0;
  if (failNext.exchange(false)) return nnstatus::kGeneralFailure;
  std::string user;
  nn::CurrentUserName(&user);
  const auto* bytes = static_cast<const BYTE*>(data);
  const auto* name = reinterpret_cast<const BYTE*>(user.data());
  std::uint64_t digest[2];
  const std::uint64_t seeds[2] = {1469598103934665603ull, 0x9E3779B97F4A7C15ull};
  for (int i = 0; i < 2; ++i) digest[i] = Fnv(name, user.size(), Fnv(bytes, length, seeds[i]));
  DHANDLE h = NULLHANDLE;
  STATUS s = OSMemAlloc(0, kSignatureSize, &h);
  if (s != NOERROR) return s;
  auto* out = static_cast<BYTE*>(OSLockObject(h));
  std::memset(out, 0, kSignatureSize);
  std::memcpy(out, digest, sizeof digest);
  // Sixteen digest bytes leave eight for the name: a longer one is cut, and after Ann five zeros
  // from the memset remain.
  std::memcpy(out + sizeof digest, user.data(), user.size() < 8 ? user.size() : 8);
  OSUnlockObject(h);
  *retSignature = h;
  *retLength = kSignatureSize;
  return NOERROR;
}
