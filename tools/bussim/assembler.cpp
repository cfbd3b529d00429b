/*
 * Cuts a timed byte stream into CRC-checked requests and runs of garbage. Feed first expires what
 * is overdue, then appends the new bytes and scans; bytes wait in pending_ while they may start a
 * frame and move to garbage_ once they cannot. Garbage is older than anything pending, so it is
 * reported before the next frame and the output keeps the order of arrival.
 */
#include "tools/bussim/assembler.h"

#include "serialutil/crc.h"

namespace bussim {

std::vector<Received> FrameAssembler::Feed(std::span<const std::uint8_t> bytes, SteadyTime now) {
  std::vector<Received> out = Expire(now);
  if (bytes.empty())
    return out;
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  last_ = now;
  Scan(out);
  // Nothing left that could grow into a frame: report the garbage now.
  if (pending_.empty())
    FlushGarbage(out);
  return out;
}

std::vector<Received> FrameAssembler::Expire(SteadyTime now) {
  std::vector<Received> out;
  const auto deadline = Deadline();
  if (!deadline || now < *deadline)
    return out;
  garbage_.insert(garbage_.end(), pending_.begin(), pending_.end());
  pending_.clear();
  FlushGarbage(out);
  return out;
}

std::optional<SteadyTime> FrameAssembler::Deadline() const {
  if (pending_.empty() && garbage_.empty())
    return std::nullopt;
  return last_ + gap_;
}

FrameAssembler::Match FrameAssembler::MatchAtFront(std::span<const std::uint8_t> pending,
                                                   std::size_t& size) {
  // The function code in the second byte sets the length, so one byte alone decides nothing.
  if (pending.size() < 2)
    return Match::kNeedMore;
  const std::uint8_t fc = pending[1];
  if (fc == kProbeFunction) {
    size = kProbeFrameSize;
  } else if (IsFixReadFunction(fc)) {
    size = kFixReadFrameSize;
    // A fixed read carries two zero bytes before its CRC.
    for (std::size_t i = 2; i < 4 && i < pending.size(); ++i)
      if (pending[i] != 0)
        return Match::kNone;
  } else {
    return Match::kNone;
  }
  if (pending.size() < size)
    return Match::kNeedMore;
  return serialutil::HasValidCrc16(pending.first(size)) ? Match::kFrame : Match::kNone;
}

void FrameAssembler::Scan(std::vector<Received>& out) {
  while (!pending_.empty()) {
    std::size_t size = 0;
    switch (MatchAtFront(pending_, size)) {
      case Match::kNeedMore:
        return;
      case Match::kFrame: {
        FlushGarbage(out);
        support::Bytes bytes(pending_.begin(),
                             pending_.begin() + static_cast<std::ptrdiff_t>(size));
        // A frame leaves as a whole, but a mismatch drops just its first byte: in FF 01 80 and a
        // good CRC, FF goes to garbage and the next pass finds the probe for 1.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        Frame frame{bytes[0], bytes[1], bytes};
        out.push_back(Received{std::move(bytes), std::move(frame)});
        break;
      }
      case Match::kNone:
        garbage_.push_back(pending_.front());
        pending_.erase(pending_.begin());
        if (garbage_.size() >= kMaxGarbageRun)
          FlushGarbage(out);
        break;
    }
  }
}

void FrameAssembler::FlushGarbage(std::vector<Received>& out) {
  if (garbage_.empty())
    return;
  out.push_back(Received{std::move(garbage_), std::nullopt});
  // A moved-from vector has no specified content, so it is emptied before new garbage goes in.
  garbage_.clear();
}

}  // namespace bussim
