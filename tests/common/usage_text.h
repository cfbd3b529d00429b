#pragma once

#include <string>

namespace fixtures {

// What the program prints for -h and after a rejected command line, for the
// program path `program` as it was invoked.
inline std::string QuorlUsage(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -baud int\n"
         "    \t串口波特率 (default 9600)\n"
         "  -com string\n"
         "    \t串口名\n";
}

}  // namespace fixtures
