#include "support/text.h"
// Placeholder: the real text helpers land next.
namespace support {
std::string HexEncode(std::span<const std::uint8_t>) { return {}; }
std::optional<Bytes> HexDecode(std::string_view) { return std::nullopt; }
std::string DurationText(std::chrono::nanoseconds) { return {}; }
std::string Rfc3339(std::chrono::system_clock::time_point, bool) { return {}; }
std::string LogStamp(std::chrono::system_clock::time_point) { return {}; }
std::string Quote(std::string_view) { return {}; }
}  // namespace support
