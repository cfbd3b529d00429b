#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

// The process environment and time zone, as tests set and read them on their
// main thread before starting any other; run lengths and seeds taken from it.
namespace fixtures {

void SetEnv(const char* name, const char* value);
void UnsetEnv(const char* name);
// Reads TZ again after a change.
void ReloadTimeZone();

// The value of a variable; nothing when it is not set.
inline std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): see above
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The process's time zone for as long as this lives; the zone before it is
// put back when it goes.
class ScopedZone {
 public:
  ScopedZone() = default;
  explicit ScopedZone(const char* tz) { Set(tz); }
  ~ScopedZone() {
    if (saved_)
      SetEnv("TZ", saved_->c_str());
    else
      UnsetEnv("TZ");
    ReloadTimeZone();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

  void Set(const char* tz) {
    SetEnv("TZ", tz);
    ReloadTimeZone();
  }

 private:
  std::optional<std::string> saved_ = GetEnv("TZ");
};

// A number from the environment (run lengths, seeds), or `fallback` when unset.
inline std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const std::optional<std::string> text = GetEnv(name);
  return text && !text->empty() ? std::strtoull(text->c_str(), nullptr, 10) : fallback;
}

// Whether this build runs under a sanitizer: runs are shorter there, and
// memory is not measured against the sanitizers' own allocators.
#if defined(QUORL_SANITIZED)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace fixtures
