#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "quorl/timings.h"
#include "serialport/port.h"
#include "support/chan.h"

namespace quorl {

// What the two workers share besides the hand-off queue and the conflict flag.
// The program's workers run for the life of the process and are never asked to
// stop; tests request `stop` and close the queues to end them.
struct WorkerContext {
  serialport::PortStream& port;         // the listener reads, the poller writes
  support::Chan<std::string>& notices;  // conflict notices, listener to poller
  std::shared_ptr<support::Hub> hub;    // of the hand-off queue and `notices`
  Timings timings;
  std::stop_token stop;
};

}  // namespace quorl
