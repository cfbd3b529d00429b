#include "quorl/globals.h"

#include "quorl/command_line.h"

namespace quorl {

std::string sp_com;
std::int32_t sp_baud = kDefaultBaud;
std::optional<serialport::PortConfig> sp_cfg;
std::shared_ptr<serialport::PortStream> sp_rw;

// Defined in this order in one file, so the hub exists before its queues.
const std::shared_ptr<support::Hub> queueHub = std::make_shared<support::Hub>();
support::Chan<std::string> ctChan(queueHub, 0);
// A hub of its own: every change on a hub wakes all that wait on it, and the
// main flow, which waits here for good, would be woken by every hand-over
// between the workers and take the hub's lock in their way.
support::Chan<support::Bytes> resChan(10);

}  // namespace quorl
