// Test kit: whether this build runs under the address sanitizer, whose
// signal handlers change how a faulting child process ends.
#pragma once

namespace nntest {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

} // namespace nntest
