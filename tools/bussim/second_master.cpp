/*
 * Works out when another master's commands fall due and builds them. Take returns the current
 * command and moves the schedule past now; the random lateness is added on top of due_, so it
 * never accumulates.
 */
#include "tools/bussim/second_master.h"

#include <cstdint>

#include "tools/bussim/frames.h"

namespace bussim {

namespace {

constexpr std::size_t kCommandCount = 16;

support::Bytes Command(std::size_t index) {
  const auto address = static_cast<std::uint8_t>(1 + index % 2);
  // Index 5 gives address 2 and the first function plus 2.
  const auto function = static_cast<std::uint8_t>(kFirstFixReadFunction + index / 2);
  return FixReadFrame(address, function);
}

}  // namespace

SecondMaster::SecondMaster(MasterSchedule schedule, SteadyTime origin, std::uint32_t seed)
    : schedule_(schedule), burstStart_(origin + schedule.start), due_(burstStart_), random_(seed) {
  DrawLateness();
}

support::Bytes SecondMaster::Take(SteadyTime now) {
  support::Bytes command = Command(next_);
  next_ = (next_ + 1) % kCommandCount;
  do {
    Advance();
  } while (due_ <= now);
  DrawLateness();
  return command;
}

void SecondMaster::DrawLateness() {
  if (schedule_.jitter.count() <= 0)
    return;
  std::uniform_int_distribution<std::int64_t> late(0, schedule_.jitter.count() - 1);
  late_ = std::chrono::nanoseconds(late(random_));
}

void SecondMaster::Advance() {
  due_ += schedule_.gap;
  // With a 4 s burst and a 400 ms gap, offsets 0 to 3.6 s stay in the burst; 4.0 s moves to the
  // next.
  if (due_ < burstStart_ + schedule_.burst)
    return;
  burstStart_ += schedule_.period;
  ++burst_;
  // A burst longer than the period runs straight into the next one.
  if (due_ < burstStart_)
    due_ = burstStart_;
}

}  // namespace bussim
