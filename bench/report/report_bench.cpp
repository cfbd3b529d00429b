// quorl-report beside `wc -w` on the same large log: `wc -w` looks at every
// byte, which the report must do too. Prints figures; asserts nothing.
//   report_bench [MEGABYTES [LOG]]   (default 1024 MB, build/report-bench.log)
// The log is generated on the first run and reused while its size fits.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "log_generator.h"

namespace {

struct RunFigures {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system: what the wall time is on an idle machine
  long maxRssKiB = 0;
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

// Runs a program with its output thrown away; its time and peak memory.
RunFigures Run(const std::vector<std::string>& argv) {
  std::fflush(stdout);  // or the child's freopen writes it out again
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fmt::print(stderr, "report_bench: {} ended with status {}\n", argv[0], status);
  return {took.count(), Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss};
}

RunFigures Median(std::vector<RunFigures> all) {
  std::sort(all.begin(), all.end(),
            [](const RunFigures& a, const RunFigures& b) { return a.seconds < b.seconds; });
  return all[all.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::stoull(argv[1]) : 1024;
  const std::string log = argc > 2 ? argv[2] : "build/report-bench.log";
  if (!LogOfSize(log, megabytes, "report_bench"))
    return 1;
  const double mb = static_cast<double>(std::filesystem::file_size(log)) / (1 << 20);
  constexpr int kRuns = 5;
  // Read once first, so that every run finds the file in the page cache.
  Run({"cat", log});
  // Taken in turns, so that the load of a shared machine falls on both alike.
  std::vector<RunFigures> wcRuns, reportRuns;
  for (int i = 0; i < kRuns; ++i) {
    wcRuns.push_back(Run({"wc", "-w", log}));
    reportRuns.push_back(Run({QUORL_REPORT, "--json", log}));
  }
  const RunFigures wc = Median(wcRuns);
  const RunFigures report = Median(reportRuns);
  fmt::print("log: {} ({:.0f} MB); median of {} runs each, in turns, file in the page cache\n", log,
             mb, kRuns);
  fmt::print("{:<24} {:>8} {:>10} {:>12} {:>10} {:>12}\n", "program", "seconds", "MB/s",
             "CPU seconds", "MB/CPU s", "peak memory");
  for (const auto& [name, f] : {std::pair{"wc -w", wc}, std::pair{"quorl-report --json", report}})
    fmt::print("{:<24} {:>8.2f} {:>10.0f} {:>12.2f} {:>10.0f} {:>9.1f} MB\n", name, f.seconds,
               mb / f.seconds, f.cpuSeconds, mb / f.cpuSeconds,
               static_cast<double>(f.maxRssKiB) / 1024);
  fmt::print("quorl-report takes {:.2f}x the time and {:.2f}x the CPU of wc -w\n",
             report.seconds / wc.seconds, report.cpuSeconds / wc.cpuSeconds);
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    fmt::print("load average at the end: {:.2f} {:.2f} {:.2f} (2 cores, shared)\n", load[0],
               load[1], load[2]);
  return 0;
}
