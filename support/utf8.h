#pragma once

#include <cstddef>
#include <string_view>

namespace support {

// Length of the valid UTF-8 sequence at the front of `s` (not empty) and its
// code point; 0 when the front byte does not start one (bad lead, bad
// continuation, overlong form, surrogate or beyond U+10FFFF).
std::size_t DecodeUtf8(std::string_view s, char32_t& rune);

}  // namespace support
