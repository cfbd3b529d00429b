#include "quorl/startup.h"

#include "quorl/globals.h"
#include "quorl/work_demo.h"
#include "serialport/exit_release.h"
#include "serialutil/config.h"
#include "serialutil/log_vocabulary.h"
#include "support/ending_signals.h"
#include "support/log.h"

namespace quorl {

namespace {

namespace logline = serialutil::logline;

constexpr int kExitNoPort = 1;
constexpr int kExitBadCommandLine = 2;

WorkPort OpenNamedPort(const PortOptions& options, const PortOpener& openPort) {
  WorkPort port{serialutil::GetConfig(options.com, options.baud), nullptr};
  serialport::OpenResult opened = openPort(port.config);
  if (opened.err) {
    serialutil::WriteLine(logline::kOpenError, port.config.name, opened.err);
    return port;
  }
  port.stream = std::move(opened.stream);
  serialutil::WriteLine(logline::kOpenOk, serialutil::FormatPortConfig(port.config));
  return port;
}

}  // namespace

void WatchWorkPort(const WorkPort& port, std::chrono::nanoseconds retryPeriod) {
  const std::string record = serialutil::FormatPortConfig(port.config);
  port.stream->SetAwayHandling(
      {retryPeriod,
       [](const support::Error& why) { serialutil::WriteLine(logline::kPortLost, why); },
       [record] { serialutil::WriteLine(logline::kPortBack, record); }});
}

WorkPort OpenWorkPort(const PortOptions& options, const PortOpener& openPort) {
  if (!options.com.empty())
    return OpenNamedPort(options, openPort);
  WorkPort found = DetectPort(options, openPort);
  if (!found.stream)
    serialutil::WriteLine(logline::kDetectNotFound);
  return found;
}

int RunProgram(int argc, char** argv) {
  // Before any thread starts. Ended from outside, the process still lets go of
  // its port, or the next program could not have it.
  support::RunBeforeEndingSignals(serialport::ReleasePortsForExit);
  const CommandLineRead commandLine = ReadCommandLine(argc, argv);
  if (commandLine.read.status != OptionStatus::kRead) {
    support::WriteStderrLine(commandLine.read.output);
    return kExitBadCommandLine;
  }
  sp_com = commandLine.options.com;
  sp_baud = commandLine.options.baud;
  WorkPort port = OpenWorkPort({sp_com, sp_baud}, serialport::openPortStream);
  // A port that was open once is reopened whenever its device comes back.
  if (port.stream)
    WatchWorkPort(port, kPortRetryPeriod);
  sp_cfg = std::move(port.config);
  sp_rw = std::move(port.stream);
  // The workers never start without an open port.
  if (!sp_rw)
    return kExitNoPort;
  WorkDemo1();
  resChan.Recv();  // nothing posts to it: the main flow stays here for good
  return 0;
}

}  // namespace quorl
