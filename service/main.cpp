/*
 * Reads the program's arguments into one command and calls the function for its action, whose
 * result becomes the exit status; arguments that cannot be read give the reason, the usage and
 * status 2.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "service/command_line.h"
#include "service/service_control.h"
#include "support/arguments.h"

// quorl-service: installs, removes and lists the Windows services that keep
// quorl running, and is what each of them runs.
int main(int argc, char** argv) {
  const std::vector<std::string> all = support::ProgramArguments(argc, argv);
  // Skips the program's own name; the test for an empty list keeps the start from passing the end.
  const service::CommandRead read = service::ReadCommandLine(
      std::vector<std::string>(all.begin() + (all.empty() ? 0 : 1), all.end()));
  if (read.error) {
    std::fprintf(stderr, "quorl-service: %s\n\n%s", read.error->c_str(), service::kUsage);
    return 2;
  }
  const service::ServiceCommand& command = read.command;
  switch (command.action) {
    case service::Action::kHelp:
      std::fputs(service::kUsage, stdout);
      return 0;
    case service::Action::kInstall:
      return service::InstallService(command, stdout, stderr);
    case service::Action::kRemove:
      return service::RemoveService(command, stdout, stderr);
    case service::Action::kList:
      return service::ListServices(stdout, stderr);
    case service::Action::kRun:
      return service::RunService(command);
  }
  // Reached by an action that no case above handles.
  return 2;
}
