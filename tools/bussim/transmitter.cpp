/*
 * Paces queued transmissions byte by byte against the caller's clock. Pump starts, sends and
 * finishes whatever is due by now, and NextDue tells when to call it again.
 */
#include "tools/bussim/transmitter.h"

#include <algorithm>

namespace bussim {

Transmitter::Progress Transmitter::Pump(SteadyTime now) {
  Progress progress;
  while (current_ || StartNext(now, progress)) {
    // After a 10 ms stall only 2 ms worth of bytes goes out at once; the rest are delayed, not
    // dropped.
    if (nextByte_ < now - kCatchUp)
      nextByte_ = now - kCatchUp;
    while (sent_ < current_->bytes.size() && nextByte_ <= now) {
      if (!write_(*current_, current_->bytes[sent_++]))
        ++undelivered_;
      nextByte_ += byteTime_;
    }
    if (sent_ < current_->bytes.size())
      break;
    // Already one byte time past the last byte's start, so this is when that byte ends.
    lineFree_ = nextByte_;
    progress.finished.push_back(Finished{std::move(*current_), lineFree_, undelivered_});
    current_.reset();
  }
  return progress;
}

bool Transmitter::StartNext(SteadyTime now, Progress& progress) {
  if (queue_.empty())
    return false;
  const SteadyTime start = std::max(queue_.front().notBefore, lineFree_);
  if (start > now)
    return false;
  current_ = std::move(queue_.front());
  queue_.pop_front();
  sent_ = 0;
  undelivered_ = 0;
  nextByte_ = start;
  progress.started.push_back(*current_);
  return true;
}

std::optional<SteadyTime> Transmitter::NextDue() const {
  if (current_)
    return nextByte_;
  if (queue_.empty())
    return std::nullopt;
  return std::max(queue_.front().notBefore, lineFree_);
}

}  // namespace bussim
