/*
 * Formats counts, shares and commands as short texts for the reports.
 */
#include "report/output/figure_text.h"

#include <fmt/format.h>

namespace report {

std::string Thousands(std::int64_t n) {
  // Negated as unsigned, since the smallest int64 has no positive counterpart and -n would
  // overflow.
  const std::uint64_t magnitude =
      n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::string digits = std::to_string(magnitude);
  std::string out = n < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of 3 digits is left: in 12345 before i = 2, giving 12,345.
    if (i > 0 && (digits.size() - i) % 3 == 0)
      out += ',';
    out += digits[i];
  }
  return out;
}

std::string Percent(std::int64_t part, std::int64_t whole) {
  if (whole <= 0)
    return "-";
  return fmt::format("{:.1f}%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

std::string CommandText(std::uint8_t address, std::uint8_t function) {
  return fmt::format("{:02x}{:02x}", address, function);
}

}  // namespace report
