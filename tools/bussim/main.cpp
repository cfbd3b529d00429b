// bussim: a simulated RS-485 bus on a pseudo-terminal, for trying quorl
// without hardware. See --help.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/errno_text.h"
#include "tools/bussim/bus.h"
#include "tools/bussim/options.h"
#include "tools/bussim/plug.h"
#include "tools/bussim/record.h"
#include "tools/bussim/sim_log.h"

namespace {

int stopWrite = -1;  // the signal handler's end of the self-pipe

void OnStopSignal(int) {
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = ::write(stopWrite, "x", 1);
  errno = saved;
}

// A pipe that becomes readable when SIGINT, SIGTERM or SIGHUP arrives, so the
// bus loop sees the stop between two steps and ends cleanly. Returns its read end.
int InstallStopSignals() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return -1;
  stopWrite = fds[1];
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    ::sigaction(sig, &action, nullptr);
  // A log reader that has gone away must not end the bus.
  ::signal(SIGPIPE, SIG_IGN);
  return fds[0];
}

int Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "bussim: %s: %s\n", what, detail.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bussim::ParsedOptions parsed = bussim::ParseOptions(argc, argv);
  if (parsed.help) {
    std::fputs(bussim::UsageText(argv[0]).c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "bussim: %s\nTry '%s --help' for the options.\n", parsed.error.c_str(),
                 argv[0]);
    return 2;
  }
  const bussim::SimOptions& options = parsed.options;

  std::FILE* logFile = stdout;
  if (!options.logPath.empty()) {
    logFile = std::fopen(options.logPath.c_str(), "w");
    if (!logFile)
      return Fail(options.logPath.c_str(), support::ErrnoText(errno));
  }
  const int stopRead = InstallStopSignals();
  if (stopRead < 0)
    return Fail("signal pipe", support::ErrnoText(errno));
  support::Error err;
  std::unique_ptr<bussim::Recorder> record;
  if (!options.recordPath.empty()) {
    record = bussim::Recorder::Open(options.recordPath, err);
    if (!record)
      return Fail("record", err.Message());
  }
  const auto plug = bussim::Plug::Create(options.linkPath, err);
  if (!plug)
    return Fail("pseudo-terminal", err.Message());

  // The first line is the contract with whoever started us: the port to open.
  std::printf("%s\n", plug->Name().c_str());
  std::fflush(stdout);

  bussim::SimLog log(logFile);
  bussim::Bus bus(options, *plug, log, record.get());
  bus.Run(stopRead);
  log.Line("stopped");
  return 0;
}
