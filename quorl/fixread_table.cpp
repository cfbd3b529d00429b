/*
 * Turns the comma-separated hex table into poll frames, all or none: the first undecodable entry
 * discards those already built.
 */
#include "quorl/fixread_table.h"

#include "support/hex.h"
#include "support/split.h"

namespace quorl {

std::optional<std::vector<support::Bytes>> ParseFrameTable(std::string_view table,
                                                           std::string* badEntry) {
  std::vector<support::Bytes> frames;
  for (std::string_view entry : support::SplitAt(table, ',')) {
    std::optional<support::Bytes> frame = support::HexDecode(entry);
    if (!frame) {
      if (badEntry)
        *badEntry = std::string(entry);
      return std::nullopt;
    }
    // "0140" becomes the six bytes 01 40 00 00 00 00.
    frame->resize(frame->size() + kFrameTail, 0);
    frames.push_back(std::move(*frame));
  }
  return frames;
}

}  // namespace quorl
