// Hex decoding and the frame-table builder on arbitrary table texts. A table
// parses exactly when every comma-separated entry is even-length hex; then
// each frame is the entry's bytes and four zero bytes, and otherwise the first
// bad entry is named. Checked against a decoder written out digit by digit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "quorl/cmdtable.h"
#include "serialutil/crc.h"
#include "support/hex.h"

namespace {

using fuzzcheck::Check;
using support::Bytes;

int DigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::optional<Bytes> DecodeByDigits(std::string_view text) {
  if (text.size() % 2 != 0)
    return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = DigitValue(text[i]);
    const int low = DigitValue(text[i + 1]);
    if (high < 0 || low < 0)
      return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fixtures::LogCapture log;
  const std::string_view table(reinterpret_cast<const char*>(data), size);
  Check(support::HexDecode(table) == DecodeByDigits(table), "hex decoding");

  // The reference: entries between commas, each decoded or the first bad one named.
  std::vector<Bytes> want;
  std::optional<std::string> firstBad;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = table.find(',', from);
    const std::string_view entry = table.substr(from, comma - from);
    std::optional<Bytes> bytes = DecodeByDigits(entry);
    if (!bytes) {
      firstBad = std::string(entry);
      break;
    }
    bytes->resize(bytes->size() + 4, 0);
    want.push_back(std::move(*bytes));
    if (comma == std::string_view::npos)
      break;
    from = comma + 1;
  }

  std::string bad = "untouched";
  std::optional<std::vector<Bytes>> frames = quorl::ParseFrameTable(table, &bad);
  Check(frames.has_value() == !firstBad, "parses iff every entry is even-length hex");
  if (!frames) {
    Check(bad == *firstBad, "the first bad entry is named");
    return 0;
  }
  Check(bad == "untouched", "no bad entry on success");
  Check(*frames == want, "frames are the entries and four zero bytes");
  Check(quorl::BuildFrames(table) == want, "BuildFrames gives the same frames");
  Check(fuzzcheck::TakeLogged(log).empty(), "a good table logs nothing");

  for (Bytes& frame : *frames) {
    // Closing a frame covers all but its last two bytes, so closing again changes nothing.
    serialutil::SetCrc16(frame);
    const Bytes closed = frame;
    serialutil::SetCrc16(frame);
    Check(frame == closed, "closing twice");
    const std::uint16_t crc = serialutil::Crc16_rtu_A001(std::span(frame).first(frame.size() - 2));
    Check(frame[frame.size() - 2] == (crc & 0xFF) && frame.back() == crc >> 8,
          "CRC low byte first");
    Check(quorl::MakeHandoff(frame) == Bytes{23, frame[0], frame[1]}, "hand-off record");
  }
  return 0;
}
