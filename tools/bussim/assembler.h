#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/bytes.h"
#include "tools/bussim/frames.h"
#include "tools/bussim/line_timing.h"

namespace bussim {

// What the assembler made of a stretch of incoming bytes: a request, or bytes
// that belong to none (garbage, a cut-off frame, a frame with a bad CRC).
struct Received {
  support::Bytes bytes;
  std::optional<Frame> frame;  // empty for unusable bytes
};

// Cuts the incoming byte stream into requests. A request is recognised by its
// shape (the function code tells the length) and its CRC; bytes that start no
// valid request are passed over one at a time, so a frame behind garbage is
// still found. A silence longer than `gap` ends whatever is pending, as on a
// real line where a frame is sent without pauses.
class FrameAssembler {
 public:
  explicit FrameAssembler(std::chrono::nanoseconds gap) : gap_(gap) {}

  // Takes bytes that arrived at `now`; returns what they completed, in order.
  std::vector<Received> Feed(std::span<const std::uint8_t> bytes, SteadyTime now);

  // After a silence: pending bytes can no longer become a frame.
  std::vector<Received> Expire(SteadyTime now);

  // When pending bytes expire, if any are pending.
  std::optional<SteadyTime> Deadline() const;

 private:
  enum class Match { kNeedMore, kFrame, kNone };
  static Match MatchAtFront(std::span<const std::uint8_t> pending, std::size_t& size);
  void Scan(std::vector<Received>& out);
  void FlushGarbage(std::vector<Received>& out);

  // Garbage runs are cut at this length so a babbling line still gives readable lines.
  static constexpr std::size_t kMaxGarbageRun = 64;

  std::chrono::nanoseconds gap_;
  support::Bytes pending_;  // may still start a frame
  support::Bytes garbage_;  // passed over, not yet reported
  SteadyTime last_{};
};

}  // namespace bussim
