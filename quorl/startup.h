#pragma once

#include "quorl/checkcom.h"
#include "quorl/command_line.h"

namespace quorl {

// The program: reads the command line, opens or finds the port, starts the
// workers and blocks for good. Returns only an exit status of a failed start.
int RunProgram(int argc, char** argv);

// The workers' port: the one `options.com` names, or else the one port
// detection finds. Logs the outcome; the stream is empty when there is none.
WorkPort OpenWorkPort(const PortOptions& options, const PortOpener& openPort);

}  // namespace quorl
