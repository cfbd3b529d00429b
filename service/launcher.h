#pragma once

#include <memory>
#include <optional>
#include <string>

#include "service/processes.h"
#include "support/error.h"

namespace service {

// What the service starts, and with which settings.
struct ProgramSettings {
  std::string folder;  // where quorl.exe and quorl-report.exe are (UTF-8)
  std::string port;
  int baud = 9600;
  std::optional<std::string> metricsFile;  // the follower's, when it runs
  std::string bus;
};

// Starts quorl.exe (-com PORT -baud N, its standard error on a pipe) and the
// follower (quorl-report.exe --follow - --bus BUS --metrics-file PATH, its
// output to the null device), each in a job object that ends them when the
// service's process ends, however it ends. Windows only.
std::unique_ptr<Launcher> ProgramLauncher(const ProgramSettings& settings, support::Error* error);

// The path of the running program, and its folder (UTF-8). Windows only.
std::string OwnProgramPath();
std::string OwnProgramFolder();

}  // namespace service
