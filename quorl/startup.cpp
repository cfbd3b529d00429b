#include "quorl/startup.h"

#include "quorl/command_line.h"
#include "quorl/globals.h"
#include "quorl/work_demo.h"
#include "serialport/exit_release.h"
#include "serialutil/config.h"
#include "support/ending_signals.h"
#include "support/log.h"

namespace quorl {

namespace {

constexpr int kExitNoPort = 1;
constexpr int kExitBadCommandLine = 2;

bool OpenNamedPort(const PortOpener& openPort) {
  sp_cfg = serialutil::GetConfig(sp_com, sp_baud);
  serialport::OpenResult opened = openPort(*sp_cfg);
  if (opened.err) {
    support::Logf("OpenCom:%s:Err:%s", sp_cfg->name, opened.err);
    return false;
  }
  sp_rw = std::move(opened.stream);
  support::Logf("OpenCom:OK:%v", serialutil::FormatPortConfig(*sp_cfg));
  return true;
}

}  // namespace

bool OpenWorkPort(const PortOpener& openPort) {
  if (!sp_com.empty())
    return OpenNamedPort(openPort);
  if (CheckCom(openPort))
    return true;
  support::Log("CheckCom:NotFound");
  return false;
}

int RunProgram(int argc, char** argv) {
  // Before any thread starts. Ended from outside, the process still lets go of
  // its port, or the next program could not have it.
  support::RunBeforeEndingSignals(serialport::ReleasePortsForExit);
  const OptionReadResult options = ReadCommandLine(argc, argv);
  if (options.status != OptionStatus::kRead) {
    support::WriteStderrLine(options.output);
    return kExitBadCommandLine;
  }
  // The workers never start without an open port.
  if (!OpenWorkPort(serialport::openPortStream))
    return kExitNoPort;
  WorkDemo1();
  resChan.Recv();  // nothing posts to it: the main flow stays here for good
  return 0;
}

}  // namespace quorl
