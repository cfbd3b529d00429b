#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "serialport/port.h"
#include "support/bytes.h"
#include "support/chan.h"

namespace quorl {

// Process-wide values: written during start-up only and read afterwards. They
// keep their published names even where the program does not need them:
// nothing reads sp_cfg back (the port watch keeps its own copy of the record).
extern std::string sp_com;                             // option -com
extern std::int32_t sp_baud;                           // option -baud
extern std::optional<serialport::PortConfig> sp_cfg;   // the port's configuration
extern std::shared_ptr<serialport::PortStream> sp_rw;  // the open port of both workers

// The queues the workers wait on together share one hub; resChan has its own.
extern const std::shared_ptr<support::Hub> queueHub;
extern support::Chan<std::string> ctChan;      // conflict notices, listener to poller
extern support::Chan<support::Bytes> resChan;  // the main flow waits on it for good

}  // namespace quorl
