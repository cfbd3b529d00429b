#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "serialport/port.h"
#include "support/bytes.h"

// The listener worker's passes, apart from its loop, so that one pass at a
// time can be driven with a clock and a notice sink of the caller's choosing.
namespace quorl::listener {

using SteadyClock = std::chrono::steady_clock;

// The conflict state, kept in the shared flag, and the time of the last
// foreign command.
class ConflictMonitor {
 public:
  // Hands a notice to the poller and waits until it is taken; false when the
  // notice queue closed first.
  using NoticeSink = std::function<bool(std::string)>;
  using Now = std::function<SteadyClock::time_point()>;

  // `lastTm` starts at `now()`.
  ConflictMonitor(std::atomic<bool>& bp, std::chrono::nanoseconds clearTime, NoticeSink notify,
                  Now now = &SteadyClock::now);

  // A read began with a foreign command. False when the notice queue closed.
  bool ForeignCommand();

  // A listening read brought nothing and no error. False when the notice queue closed.
  bool QuietRead();

 private:
  std::atomic<bool>& bp_;
  const std::chrono::nanoseconds clearTime_;
  const NoticeSink notify_;
  const Now now_;
  SteadyClock::time_point lastTm_;
};

// Collects and logs the reply that `record` asks for.
void ReplyPass(const support::Bytes& record, serialport::PortStream& port,
               std::chrono::nanoseconds replyTimeout);

// One read of the line between polls. False when the notice queue closed.
bool ListeningPass(ConflictMonitor& monitor, serialport::PortStream& port);

}  // namespace quorl::listener
