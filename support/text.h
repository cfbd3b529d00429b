#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/bytes.h"

namespace support {

// Two lower-case hex digits per byte, no separators: 01 40 0C gives "01400c".
std::string HexEncode(std::span<const std::uint8_t> bytes);

// Decodes hex text with either case of digits; nothing for an odd length or a
// character that is no hex digit.
std::optional<Bytes> HexDecode(std::string_view text);

// Duration text: "0s", "5ms", "100ms", "1.5µs", "1.001s", "1m0s", "2h3m4.5s";
// negative values carry a leading minus.
std::string DurationText(std::chrono::nanoseconds d);

// RFC 3339 date and time in the local time zone ("2017-12-14T16:05:09+08:00",
// "Z" at zero offset). With `withFraction`, up to nine fraction digits follow
// the seconds with trailing zeros dropped, and no point when the fraction is 0.
std::string Rfc3339(std::chrono::system_clock::time_point t, bool withFraction);

// The local "YYYY/MM/DD HH:MM:SS" stamp that starts every log line.
std::string LogStamp(std::chrono::system_clock::time_point t);

// The text in double quotes with special characters escaped (printf's %q):
// \" \\ \a \b \f \n \r \t \v, \xHH for other control bytes, DEL and each byte
// that is not part of valid UTF-8; printable characters pass as they are.
std::string Quote(std::string_view text);

}  // namespace support
