#pragma once

#include "quorl/options.h"

namespace quorl {

// Registers -com and -baud on sp_com and sp_baud and reads the command line
// (argv[0] is the program path). Any 32-bit baud rate passes, zero and negative
// ones too: the port's open is what refuses a rate it cannot set.
OptionReadResult ReadCommandLine(int argc, const char* const* argv);

}  // namespace quorl
