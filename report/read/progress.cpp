/*
 * Redraws a percentage on one console line by carriage returns, writing only when the whole number
 * changes.
 */
#include "report/read/progress.h"

#include <algorithm>

namespace report {

// A null err_ turns the other methods off, so Advance never divides by a size_ of zero.
Progress::Progress(std::FILE* err, std::string name, std::uint64_t size)
    : err_(size >= kMinimumSize ? err : nullptr), name_(std::move(name)), size_(size) {}

Progress::~Progress() {
  if (!err_ || shown_ < 0)
    return;
  // Spaces rather than an escape sequence: every console understands them.
  std::fprintf(err_, "\r%*s\r", static_cast<int>(name_.size()) + 30, "");
  std::fflush(err_);
}

void Progress::Advance(std::uint64_t bytes) {
  if (!err_)
    return;
  done_ += bytes;
  // Capped, as a file that grows while it is read would pass 100.
  const int percent = static_cast<int>(std::min<std::uint64_t>(100, done_ * 100 / size_));
  if (percent == shown_)
    return;
  shown_ = percent;
  std::fprintf(err_, "\rquorl-report: reading %s %3d%%", name_.c_str(), percent);
  std::fflush(err_);
}

}  // namespace report
