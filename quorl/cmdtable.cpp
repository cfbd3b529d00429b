#include "quorl/cmdtable.h"

#include "quorl/fatal.h"
#include "serialutil/log_vocabulary.h"

namespace quorl {

std::vector<support::Bytes> BuildFrames(std::string_view table) {
  std::string badEntry;
  std::optional<std::vector<support::Bytes>> frames = ParseFrameTable(table, &badEntry);
  if (!frames)
    FatalStop(serialutil::LineMessage(serialutil::logline::kTableError, {badEntry}));
  return std::move(*frames);
}

support::Bytes MakeHandoff(const support::Bytes& frame) {
  // Every built frame has at least four bytes; a shorter one reads as zeros.
  const auto byteAt = [&frame](std::size_t i) -> std::uint8_t {
    return i < frame.size() ? frame[i] : 0;
  };
  return {kReplyLength, byteAt(0), byteAt(1)};
}

}  // namespace quorl
