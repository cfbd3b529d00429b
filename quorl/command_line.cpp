/*
 * Binds -com and -baud to a local PortOptions, reads the arguments and returns both results.
 */
#include "quorl/command_line.h"

#include <string>
#include <vector>

namespace quorl {

CommandLineRead ReadCommandLine(int argc, const char* const* argv) {
  const bool hasProgram = argc > 0 && argv[0] != nullptr;
  OptionReader reader(hasProgram ? argv[0] : "");
  PortOptions options;
  reader.AddString("com", &options.com, "", "串口名");
  reader.AddInt32("baud", &options.baud, kDefaultBaud, "串口波特率");
  // Without a program name both ends are argv itself, which gives an empty list.
  const std::vector<std::string> args(argv + (hasProgram ? 1 : 0), argv + (hasProgram ? argc : 0));
  OptionReadResult read = reader.Read(args);
  return {std::move(read), std::move(options)};
}

}  // namespace quorl
