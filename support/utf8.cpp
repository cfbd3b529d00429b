/*
 * Decodes one UTF-8 sequence, taking its length and smallest allowed value from the lead byte and
 * six more bits from each continuation byte.
 */
#include "support/utf8.h"

namespace support {

std::size_t DecodeUtf8(std::string_view s, char32_t& rune) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, rune = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, rune = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, rune = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len)
    return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80)
      return 0;
    rune = (rune << 6) | (b & 0x3F);
  }
  // C0 80 gives 0, below the two-byte minimum of 0x80, so it is refused as overlong. `rune` is
  // already written by then: use it only when the result is not 0.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF))
    return 0;
  return len;
}

}  // namespace support
