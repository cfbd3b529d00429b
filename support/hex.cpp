/*
 * Turns bytes into lower-case hex text and back. Encoding funnels into HexEncodeTo, which writes
 * through a raw pointer, so the string versions first make the room it needs. Decoding looks
 * digits up in a table built at compile time; HexDecode checks the whole text with IsHexText
 * before HexDecodeInto fills the buffer, so its callers never get a partial result.
 */
#include "support/hex.h"

#include <algorithm>
#include <array>

namespace support {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// A digit's value by its byte, -1 for no hex digit: the log report reads
// gigabytes of hex text, a lookup a character.
constexpr std::array<std::int8_t, 256> MakeHexValues() {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int c = '0'; c <= '9'; ++c)
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  return values;
}
constexpr std::array<std::int8_t, 256> kHexValues = MakeHexValues();

int HexValue(char c) {
  // Where char is signed, the cast keeps bytes from 0x80 up from becoming negative indexes.
  return kHexValues[static_cast<unsigned char>(c)];
}

}  // namespace

std::string HexEncode(std::span<const std::uint8_t> bytes) {
  std::string out;
  AppendHex(out, bytes);
  return out;
}

void AppendHex(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t at = out.size();
  // Growing may move the storage, so the write pointer is taken only after this.
  out.resize(at + bytes.size() * 2);
  HexEncodeTo(bytes, out.data() + at);
}

char* HexEncodeTo(std::span<const std::uint8_t> bytes, char* out) {
  for (std::uint8_t b : bytes) {
    *out++ = kHexDigits[b >> 4];
    *out++ = kHexDigits[b & 0x0F];
  }
  return out;
}

bool IsHexText(std::string_view text) {
  return text.size() % 2 == 0 &&
         std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; });
}

std::size_t HexDecodeInto(std::string_view text, std::span<std::uint8_t> out) {
  // Halving drops an odd last digit: "abc" with room for four bytes is one pair.
  const std::size_t pairs = std::min(text.size() / 2, out.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    const int hi = HexValue(text[2 * i]);
    const int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0)
      return i;
    // "4f" gives 4 << 4 | 15, which is 0x4F.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return pairs;
}

std::optional<Bytes> HexDecode(std::string_view text) {
  if (!IsHexText(text))
    return std::nullopt;
  Bytes out(text.size() / 2);
  HexDecodeInto(text, out);
  return out;
}

}  // namespace support
