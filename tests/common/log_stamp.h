#pragma once

#include <cstddef>
#include <string_view>

// The stamp in front of every log line, "YYYY/MM/DD HH:MM:SS ", as tests take
// lines apart.
namespace fixtures {

inline constexpr std::size_t kStampLength = 20;

// The stamp as a regular expression, for tests that match whole lines.
inline constexpr std::string_view kStampPattern =
    "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// Whether `line` begins with a stamp: digits and separators in their places.
inline bool IsStamped(std::string_view line) {
  constexpr std::string_view kShape = "0000/00/00 00:00:00 ";
  static_assert(kShape.size() == kStampLength);
  if (line.size() < kStampLength)
    return false;
  for (std::size_t i = 0; i < kStampLength; ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == '0' ? !digit : line[i] != kShape[i])
      return false;
  }
  return true;
}

// The message of a log line: "2017/12/14 16:05:09 message\n" -> "message".
// A line without a stamp stays whole; one line break at the end goes.
inline std::string_view LogMessage(std::string_view line) {
  if (IsStamped(line))
    line.remove_prefix(kStampLength);
  if (!line.empty() && line.back() == '\n')
    line.remove_suffix(1);
  return line;
}

}  // namespace fixtures
