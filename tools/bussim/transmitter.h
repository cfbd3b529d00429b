#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "tools/bussim/line_timing.h"

namespace bussim {

// Who puts a transmission on the line.
enum class Sender { kDevice, kSecondMaster, kNoise };

struct Transmission {
  Sender sender = Sender::kDevice;
  support::Bytes bytes;
  SteadyTime notBefore{};  // earliest start, e.g. after a device's answer delay
  std::string what;        // for the log
  std::uint64_t id = 0;    // the caller's number for it
};

// The simulator's side of the half-duplex line: one transmission at a time, in
// the order queued, each byte leaving one byte time after the one before it.
// A caller that wakes late gets the overdue bytes at once, but never more than
// `kCatchUp` worth: a real line never runs faster than its rate.
class Transmitter {
 public:
  // Puts one byte of a transmission on the line; false when nobody could take it.
  using WriteByte = std::function<bool(const Transmission&, std::uint8_t)>;

  Transmitter(std::chrono::nanoseconds byteTime, WriteByte write)
      : byteTime_(byteTime), write_(std::move(write)) {}

  void Queue(Transmission t) { queue_.push_back(std::move(t)); }

  struct Finished {
    Transmission transmission;
    SteadyTime end;               // when its last bit has left
    std::size_t undelivered = 0;  // bytes the line did not take
  };
  struct Progress {
    std::vector<Transmission> started;
    std::vector<Finished> finished;
  };

  // Puts the bytes due by `now` on the line.
  Progress Pump(SteadyTime now);

  // When Pump has something to do next; nothing while idle and nothing is queued.
  std::optional<SteadyTime> NextDue() const;

  // Nothing on the line and nothing waiting to go.
  bool Idle() const { return !current_ && queue_.empty(); }

 private:
  static constexpr std::chrono::milliseconds kCatchUp{2};

  bool StartNext(SteadyTime now, Progress& progress);

  std::chrono::nanoseconds byteTime_;
  WriteByte write_;
  std::deque<Transmission> queue_;
  std::optional<Transmission> current_;
  std::size_t sent_ = 0;         // bytes of current_ already on the line
  std::size_t undelivered_ = 0;  // of those, bytes the line did not take
  SteadyTime nextByte_{};        // when the next byte of current_ leaves
  SteadyTime lineFree_{};        // when the last bit of the previous transmission left
};

}  // namespace bussim
