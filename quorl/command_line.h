#pragma once

#include <cstdint>
#include <string>

#include "quorl/options.h"

namespace quorl {

// The baud rate when -baud is not given.
inline constexpr std::int32_t kDefaultBaud = 9600;

// The values of the program's two options.
struct PortOptions {
  std::string com;                   // -com; empty: port detection finds the port
  std::int32_t baud = kDefaultBaud;  // -baud
};

struct CommandLineRead {
  OptionReadResult read;  // how reading ended, and what goes to standard error
  PortOptions options;    // the values read, as far as reading went
};

// Reads -com and -baud from the command line (argv[0] is the program path).
// Any 32-bit baud rate passes, zero and negative ones too: the port's open is
// what refuses a rate it cannot set. Start-up stores the values in sp_com and
// sp_baud.
CommandLineRead ReadCommandLine(int argc, const char* const* argv);

}  // namespace quorl
