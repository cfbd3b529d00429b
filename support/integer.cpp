/*
 * Parses a signed integer by stripping the sign, picking the base from the prefix and converting
 * the rest to an unsigned magnitude, which is then signed and checked against the caller's range.
 * A failure returns the value 0 with its error.
 */
#include "support/integer.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace support {

IntegerValue ParseInteger(std::string_view text, std::int64_t min, std::int64_t max) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  // Both prefixes need two characters, so a lone "0" stays decimal, while "010" is octal and gives
  // 8.
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.size() >= 2 && digits[0] == '0') {
    base = 8;
    digits.remove_prefix(1);
  }
  if (digits.empty())
    return {0, Error("parse error")};

  // Unsigned: a second sign ("--5", "0x-5") does not convert.
  std::uint64_t magnitude = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, status] = std::from_chars(digits.data(), end, magnitude, base);
  // Conversion stops at the first character outside the base, so "12a" and "08" fail here. Digits
  // that overflow are still consumed to the end and fail the range check below.
  if (stop != end)
    return {0, Error("parse error")};
  const Error outOfRange("value out of range");
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (status == std::errc::result_out_of_range || magnitude > kLargest + (negative ? 1 : 0))
    return {0, outOfRange};
  // Negated one short of the magnitude so that the most negative value fits.
  const std::int64_t value = !negative        ? static_cast<std::int64_t>(magnitude)
                             : magnitude == 0 ? 0
                                              : -static_cast<std::int64_t>(magnitude - 1) - 1;
  if (value < min || value > max)
    return {0, outOfRange};
  return {value, {}};
}

}  // namespace support
