#include "serialport/device_path_posix.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace serialport {
namespace {

constexpr std::string_view kComPrefix = "COM";

// n of a name COMn with n >= 1 and no leading zero; nothing for any other name.
std::optional<std::uint64_t> ComNumber(std::string_view name) {
  if (!name.starts_with(kComPrefix))
    return std::nullopt;
  const std::string_view digits = name.substr(kComPrefix.size());
  if (digits.empty() || digits.front() == '0')
    return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return n;
}

}  // namespace

std::string DevicePath(std::string_view name) {
  if (name.empty() || name.front() == '/')
    return std::string(name);
  if (const auto n = ComNumber(name))
    return "/dev/ttyS" + std::to_string(*n - 1);
  return "/dev/" + std::string(name);
}

}  // namespace serialport
