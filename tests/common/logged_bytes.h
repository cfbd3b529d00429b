#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/bytes.h"
#include "support/hex.h"

namespace fixtures {

// The bytes a listener's log line reports: a listening read,
// "Rf:W:<n><<hex>" with 1 to 32 bytes, or a collected reply,
// "Rc:O:<address and function>=<hex>" with 1 to 23.
struct LoggedBytes {
  enum class Kind { kNone, kRead, kReply, kMalformed };
  Kind kind = Kind::kNone;
  std::string_view command;  // of a reply: the four hex digits before '='
  support::Bytes bytes;
};

inline LoggedBytes ParseLoggedBytes(std::string_view line) {
  using Kind = LoggedBytes::Kind;
  const auto decoded = [](std::string_view hex, std::size_t most) {
    std::optional<support::Bytes> bytes = support::HexDecode(hex);
    return bytes && !bytes->empty() && bytes->size() <= most ? bytes : std::nullopt;
  };
  if (line.starts_with("Rf:W:")) {
    const std::size_t lt = line.find('<');
    if (lt == std::string_view::npos)
      return {Kind::kMalformed, {}, {}};
    auto bytes = decoded(line.substr(lt + 1), 32);
    if (!bytes || line.substr(5, lt - 5) != std::to_string(bytes->size()))
      return {Kind::kMalformed, {}, {}};
    return {Kind::kRead, {}, std::move(*bytes)};
  }
  if (line.starts_with("Rc:O:")) {
    const std::size_t eq = line.find('=');
    if (eq != 9)
      return {Kind::kMalformed, {}, {}};
    auto bytes = decoded(line.substr(eq + 1), 23);
    if (!bytes)
      return {Kind::kMalformed, {}, {}};
    return {Kind::kReply, line.substr(5, 4), std::move(*bytes)};
  }
  return {Kind::kNone, {}, {}};
}

}  // namespace fixtures
