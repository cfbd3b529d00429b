#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Whether a listening read carries another master's command: the hex text of
// its first two bytes occurs in the command table text, searched whole,
// commas included. A flood tests every read, so the answer for each of the
// 65,536 possible pairs is worked out once, by that very rule, and looked up.
namespace quorl {

class ForeignCommandSet {
 public:
  // The pairs whose hex text occurs in `table`. Hex text is four lower-case
  // digits, so it occurs exactly where four such digits stand in a row.
  constexpr explicit ForeignCommandSet(std::string_view table) {
    for (std::size_t at = 0; at + 4 <= table.size(); ++at) {
      std::uint32_t pair = 0;
      std::size_t digits = 0;
      for (; digits < 4; ++digits) {
        const int value = LowerHexValue(table[at + digits]);
        if (value < 0)
          break;
        pair = pair << 4 | static_cast<std::uint32_t>(value);
      }
      if (digits == 4)
        bits_[pair / 64] |= std::uint64_t{1} << (pair % 64);
    }
  }

  constexpr bool Contains(std::uint8_t first, std::uint8_t second) const {
    const std::uint32_t pair = std::uint32_t{first} << 8 | second;
    return (bits_[pair / 64] >> (pair % 64) & 1) != 0;
  }

 private:
  static constexpr int LowerHexValue(char c) {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return -1;
  }

  std::array<std::uint64_t, 65536 / 64> bits_{};
};

// A read begins with one of the commands of txCmd_fixread; a single byte is
// never tested.
bool IsForeignCommand(std::span<const std::uint8_t> read);

}  // namespace quorl
