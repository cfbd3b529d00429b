// Hex decoding and the frame-table builder on arbitrary table texts. A table
// parses exactly when every comma-separated entry is even-length hex; then
// each frame is the entry's bytes and four zero bytes, and otherwise the first
// bad entry is named. Checked against a decoder of its own kind: the C++
// library's conversion of each pair of characters in base 16.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "quorl/cmdtable.h"
#include "serialutil/crc.h"
#include "support/hex.h"

namespace {

using fuzzcheck::Check;
using support::Bytes;

// Each pair must convert whole: from_chars takes no sign, prefix or blank for
// an unsigned type, so only two hex digits of either case pass.
std::optional<Bytes> DecodeByPairs(std::string_view text) {
  if (text.size() % 2 != 0)
    return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t byte = 0;
    const char* pair = text.data() + i;
    const auto [end, status] = std::from_chars(pair, pair + 2, byte, 16);
    if (status != std::errc() || end != pair + 2)
      return std::nullopt;
    out.push_back(byte);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fixtures::LogCapture log;
  const std::string_view table(reinterpret_cast<const char*>(data), size);
  Check(support::HexDecode(table) == DecodeByPairs(table), "hex decoding");

  // The reference: entries between commas, each decoded or the first bad one named.
  std::vector<Bytes> want;
  std::optional<std::string> firstBad;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = table.find(',', from);
    const std::string_view entry = table.substr(from, comma - from);
    std::optional<Bytes> bytes = DecodeByPairs(entry);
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
    Check(serialutil::HasValidCrc16(frame), "CRC low byte first");
    Check(quorl::MakeHandoff(frame) == Bytes{23, frame[0], frame[1]}, "hand-off record");
  }
  return 0;
}
