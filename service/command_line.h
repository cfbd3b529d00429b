#pragma once

#include <optional>
#include <string>
#include <vector>

namespace service {

enum class Action { kHelp, kInstall, kRemove, kList, kRun };

// A quorl-service command line, read.
struct ServiceCommand {
  Action action = Action::kHelp;
  std::string port;  // install, remove, run
  int baud = 9600;
  std::optional<std::string> logDir;  // install fills in the default
  int keepDays = 30;
  std::optional<std::string> metricsFile;  // with it, the follower runs
  std::optional<std::string> bus;          // the follower's bus label; the token by default
};

struct CommandRead {
  ServiceCommand command;
  std::optional<std::string> error;  // for a line to refuse: show it with the usage, status 2
};

// `args` without the program's path.
CommandRead ReadCommandLine(const std::vector<std::string>& args);

// The arguments of `quorl-service run` for `command`, every setting written
// out: the service manager starts the service with them, and `list` reads
// them back.
std::vector<std::string> RunArguments(const ServiceCommand& command);

// The manual: what --help prints.
extern const char* const kUsage;

}  // namespace service
