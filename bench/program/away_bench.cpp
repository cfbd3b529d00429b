// What a port that is away costs, beside what a quiet line costs, in one run
// of build/quorl at 9600 baud: first on a quiet line (a pseudo-terminal behind
// a link whose device says nothing), then with the device pulled out and not
// coming back. For each: Rf:E: lines a second, the program's CPU share, and
// log bytes a second.
//
//   away_bench [seconds per phase (30)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/common/linked_pty.h"
#include "tests/common/process_cpu.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fixtures::ChildProcess;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "away_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Phase {
  double failedReadsPerSecond;
  double cpuPercent;
  double logBytesPerSecond;
  double seconds;
};

// The program's log and CPU over `span`, from now.
Phase Measure(ChildProcess& quorl, std::chrono::seconds span) {
  std::uint64_t failedReads = 0;
  const double cpuBefore = fixtures::ProcessCpuSeconds(quorl.pid());
  const std::uint64_t bytesBefore = quorl.StderrBytes();
  const auto start = Clock::now();
  if (!quorl.RunsFor(span, [&](const ChildProcess::Line& line) {
        failedReads += line.message.starts_with("Rf:E:") ? 1 : 0;
        return false;
      })) {
    Fail("the program ended: " + quorl.Tail());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {static_cast<double>(failedReads) / seconds,
          (fixtures::ProcessCpuSeconds(quorl.pid()) - cpuBefore) / seconds * 100,
          static_cast<double>(quorl.StderrBytes() - bytesBefore) / seconds, seconds};
}

void Print(const char* name, const Phase& phase) {
  std::printf("| %-14s | %10.1f | %8.2f %% | %12.0f |\n", name, phase.failedReadsPerSecond,
              phase.cpuPercent, phase.logBytesPerSecond);
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds span(argc > 1 ? std::atoi(argv[1]) : 30);
  fixtures::LinkedPty port;
  ChildProcess quorl(QUORL_BINARY, {"-com", port.Path()}, {.env = {}, .keepStderr = false});
  if (!quorl.ReadLines(10s, [](const ChildProcess::Line& line) {
        return line.message.starts_with("OpenCom:OK:");
      })) {
    Fail("quorl did not open the port: " + quorl.Tail());
  }
  quorl.RunsFor(2s);  // past its start

  const Phase quiet = Measure(quorl, span);
  port.Unplug();
  if (!quorl.ReadLines(10s, [](const ChildProcess::Line& line) {
        return line.message.starts_with("OpenCom:Lost:");
      })) {
    Fail("quorl did not let the port go: " + quorl.Tail());
  }
  const Phase away = Measure(quorl, span);

  std::printf("quorl at 9600 baud, %lld s each, polls every 2 s (they fail while away)\n\n",
              static_cast<long long>(span.count()));
  std::printf("| line           | Rf:E: / s  | CPU        | log bytes / s |\n");
  std::printf("|---|---|---|---|\n");
  Print("quiet", quiet);
  Print("port away", away);
  std::printf("\naway beside quiet: CPU %.2fx, %.1f GB of log a day while away\n",
              quiet.cpuPercent > 0 ? away.cpuPercent / quiet.cpuPercent : 0,
              away.logBytesPerSecond * 86400 / 1e9);
  return 0;
}
