#pragma once

#include <cstdint>
#include <cstdlib>

namespace reliability {

// A number from the environment (run lengths, seeds), or `fallback` when unset.
// Read on the test's main thread before it starts any other.
inline std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): no other thread yet
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// Whether this build runs under a sanitizer: runs are shorter there, and
// memory is not measured against the sanitizers' own allocators.
#if defined(QUORL_SANITIZED)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace reliability
