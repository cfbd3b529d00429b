#pragma once

#include "quorl/checkcom.h"

namespace quorl {

// The program: reads the command line, opens or finds the port, starts the
// workers and blocks for good. Returns only an exit status of a failed start.
int RunProgram(int argc, char** argv);

// Leaves the workers' port open in sp_rw: the port -com names, or else the one
// port detection finds. Logs why and returns false when there is none.
bool OpenWorkPort(const PortOpener& openPort);

}  // namespace quorl
