#pragma once

#include "quorl/options.h"

namespace quorl {

// Registers -com and -baud on sp_com and sp_baud and reads the command line
// (argv[0] is the program path). A baud rate of zero or below is refused there.
OptionReadResult ReadCommandLine(int argc, const char* const* argv);

}  // namespace quorl
