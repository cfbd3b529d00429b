#include "quorl/fixread_table.h"

#include "support/hex.h"

namespace quorl {

namespace {

// Room after a command's bytes: two zero bytes and the two CRC bytes.
constexpr std::size_t kFrameTail = 4;

// Every comma splits, so an empty text or two commas in a row give empty entries.
std::vector<std::string_view> SplitAtCommas(std::string_view text) {
  std::vector<std::string_view> entries;
  for (;;) {
    const std::size_t comma = text.find(',');
    entries.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos)
      return entries;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

std::optional<std::vector<support::Bytes>> ParseFrameTable(std::string_view table,
                                                           std::string* badEntry) {
  std::vector<support::Bytes> frames;
  for (std::string_view entry : SplitAtCommas(table)) {
    std::optional<support::Bytes> frame = support::HexDecode(entry);
    if (!frame) {
      if (badEntry)
        *badEntry = std::string(entry);
      return std::nullopt;
    }
    frame->resize(frame->size() + kFrameTail, 0);
    frames.push_back(std::move(*frame));
  }
  return frames;
}

}  // namespace quorl
