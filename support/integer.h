#pragma once

#include <cstdint>
#include <string_view>

#include "support/error.h"

namespace support {

struct IntegerValue {
  std::int64_t value = 0;
  Error err;  // "parse error" or "value out of range"
};

// An integer as this system's command lines write it: an optional sign, then
// decimal digits, hexadecimal ones after "0x" or "0X", or octal ones after a
// leading 0; the whole text is the number. A value outside [min, max] is out
// of range.
IntegerValue ParseInteger(std::string_view text, std::int64_t min, std::int64_t max);

}  // namespace support
