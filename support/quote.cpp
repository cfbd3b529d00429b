/*
 * Builds a quoted, escaped copy of a text, one UTF-8 sequence at a time. Quote passes each decoded
 * sequence to AppendEscaped and writes a byte that does not decode as a \x escape.
 */
#include "support/quote.h"

#include <fmt/format.h>

#include "support/utf8.h"

namespace support {
namespace {

void AppendEscaped(std::string& out, char32_t rune, std::string_view raw) {
  switch (rune) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  // Controls with a named escape have returned by now; 0x1B, for one, becomes \x1b.
  if (rune < 0x20 || rune == 0x7F) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(rune));
  } else if (rune >= 0x80 && rune < 0xA0) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune));  // C1 controls
  } else {
    // These are the sequence's own bytes, so nothing is encoded again.
    out += raw;
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    char32_t rune = 0;
    const std::size_t len = DecodeUtf8(text, rune);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[0]));
      // Skips a single byte, so that valid text right after a bad one is still decoded.
      text.remove_prefix(1);
      continue;
    }
    AppendEscaped(out, rune, text.substr(0, len));
    text.remove_prefix(len);
  }
  return out + "\"";
}

}  // namespace support
