#pragma once

namespace quorl {

// The program: reads the command line, opens or finds the port, starts the
// workers and blocks for good. Returns only an exit status of a failed start.
int RunProgram(int argc, char** argv);

}  // namespace quorl
