#include "quorl/command_line.h"

#include <string>
#include <vector>

#include "quorl/globals.h"

namespace quorl {

OptionReadResult ReadCommandLine(int argc, const char* const* argv) {
  const bool hasProgram = argc > 0 && argv[0] != nullptr;
  OptionReader reader(hasProgram ? argv[0] : "");
  reader.AddString("com", &sp_com, "", "串口名");
  reader.AddInt32("baud", &sp_baud, 9600, "串口波特率");
  const std::vector<std::string> args(argv + (hasProgram ? 1 : 0), argv + (hasProgram ? argc : 0));
  return reader.Read(args);
}

}  // namespace quorl
