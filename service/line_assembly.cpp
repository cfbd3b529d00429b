/*
 * Cuts a byte stream into lines, holding an unfinished one in `partial_` from one Feed to the next
 * until Finish takes it.
 */
#include "service/line_assembly.h"

namespace service {

std::vector<std::string> LineAssembly::Feed(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    // With 65530 bytes held and 10 more without a line feed, `room` is 6: those complete a line,
    // and 4 stay held.
    const std::size_t room = kLongestLine - partial_.size();
    const std::size_t end = bytes.substr(0, room).find('\n');
    if (end == std::string_view::npos && bytes.size() < room) {
      partial_.append(bytes);
      break;
    }
    const std::size_t taken = end == std::string_view::npos ? room : end + 1;
    partial_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (partial_.back() != '\n')
      partial_ += '\n';
    lines.push_back(std::move(partial_));
    partial_.clear();
  }
  return lines;
}

std::optional<std::string> LineAssembly::Finish() {
  if (partial_.empty())
    return std::nullopt;
  std::string last = std::move(partial_);
  partial_.clear();
  last += '\n';
  return last;
}

}  // namespace service
