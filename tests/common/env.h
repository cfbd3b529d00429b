#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>

// The process environment and time zone, in the names of the POSIX and the
// Windows C libraries; run lengths and seeds that a test takes from it.
namespace fixtures {

inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes the variable
#else
  unsetenv(name);
#endif
}

// Reads TZ again after a change.
inline void ReloadTimeZone() {
#ifdef _WIN32
  _tzset();
#else
  tzset();
#endif
}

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

}  // namespace fixtures
