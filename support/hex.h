#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/bytes.h"

namespace support {

// Two lower-case hex digits per byte, no separators: 01 40 0C gives "01400c".
std::string HexEncode(std::span<const std::uint8_t> bytes);

// The same digits added to the end of `out`.
void AppendHex(std::string& out, std::span<const std::uint8_t> bytes);

// The same digits written from `out` on, which has room for two a byte;
// returns the end of what it wrote.
char* HexEncodeTo(std::span<const std::uint8_t> bytes, char* out);

// Whether `text` is hex text: an even number of hex digits, in either case.
bool IsHexText(std::string_view text);

// Decodes hex text into `out` without allocating: as many bytes as fit, up to
// the first pair that is not two hex digits. Returns how many it wrote.
std::size_t HexDecodeInto(std::string_view text, std::span<std::uint8_t> out);

// Decodes hex text with either case of digits; nothing for an odd length or a
// character that is no hex digit.
std::optional<Bytes> HexDecode(std::string_view text);

}  // namespace support
