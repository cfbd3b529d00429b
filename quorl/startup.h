#pragma once

#include <chrono>

#include "quorl/checkcom.h"
#include "quorl/command_line.h"

namespace quorl {

// The program: reads the command line, opens or finds the port, starts the
// workers and blocks for good. Returns only an exit status of a failed start.
int RunProgram(int argc, char** argv);

// The workers' port: the one `options.com` names, or else the one port
// detection finds. Logs the outcome; the stream is empty when there is none.
WorkPort OpenWorkPort(const PortOptions& options, const PortOpener& openPort);

// How often the program tries to open its port again while its device is away.
inline constexpr std::chrono::seconds kPortRetryPeriod{1};

// Has the work port's stream log "OpenCom:Lost:" with the error when it lets
// its vanished device go, and "OpenCom:Back:" with the configuration record
// once it has the port again, trying every `retryPeriod`.
void WatchWorkPort(const WorkPort& port, std::chrono::nanoseconds retryPeriod);

}  // namespace quorl
