#include "support/arguments.h"

namespace support {

// The bytes as given: POSIX passes the command line untouched.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
}

}  // namespace support
