// The memory of quorl-report --follow over a simulated week of a troubled bus
// (a conflict every ten minutes, an outage every five, the port lost every
// hour, a restart every six): the log is written six hours at a time, and once
// the follower has read each part its resident memory is sampled, so that a
// flat line shows. Beside it, in this process, the heap of the follower's
// summary and of the one-shot report's over the same lines. Prints figures;
// asserts nothing.
//   follow_memory_bench [DAYS]   (default 7)
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "log_generator.h"
#include "report/read/line_splitter.h"
#include "report/summary/summary_builder.h"
#include "tests/common/child_process.h"
#include "tests/common/read_position.h"
#include "tests/common/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using fixtures::ChildProcess;

constexpr std::int64_t kSecondsPerSample = std::int64_t{6} * 3600;

// A figure of /proc/PID/status, in KiB ("VmRSS", "VmHWM"); -1 when not there.
long StatusKiB(int pid, const std::string& field) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":"))
      return std::atol(line.c_str() + field.size() + 1);
  return -1;
}

double HeapMiB() {
  return static_cast<double>(mallinfo2().uordblks) / (1 << 20);
}

// Waits until the follower has read the file to `size` bytes.
bool ReadUpTo(int pid, const std::string& path, long long size) {
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fixtures::ReadPosition(pid, path) >= size)
      return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::size_t ListedEvents(const report::Summary& s) {
  std::size_t n =
      s.conflicts.size() + s.portAway.size() + s.readErrorBursts.size() + s.startTimes.size();
  for (const auto& [address, device] : s.devices)
    n += device.outages.size();
  return n;
}

// Makes the log part by part, handing each part (in pieces of about 1 MB) to
// `take`, and calls `sample` after each.
template <class Take, class Sample>
void ThroughTheLog(std::int64_t days, Take take, Sample sample) {
  LogGenerator generator(true);
  std::string text;
  for (std::int64_t until = kSecondsPerSample; until <= days * 86400; until += kSecondsPerSample) {
    while (generator.Seconds() < until) {
      generator.Next(&text);
      if (text.size() >= (1 << 20) || generator.Seconds() >= until) {
        take(text);
        text.clear();
      }
    }
    sample();
  }
}

struct SummarySample {
  double heapMiB = 0;
  std::size_t listed = 0;
};

// The heap a summary holds through the log, with the figures taken so far
// held beside it as the follower holds them.
std::vector<SummarySample> SummaryHeap(std::int64_t days, report::Retention retention) {
  std::vector<SummarySample> samples;
  const double before = HeapMiB();
  {
    report::SummaryBuilder builder(report::QuorlCommands(), retention);
    report::LineSplitter lines(builder);
    std::optional<report::Summary> figures;
    ThroughTheLog(
        days, [&](std::string_view text) { lines.Feed(text); },
        [&] {
          figures.reset();
          figures = builder.SoFar();
          samples.push_back({HeapMiB() - before, ListedEvents(*figures)});
        });
  }
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t days = argc > 1 ? std::atoll(argv[1]) : 7;
  const std::vector<SummarySample> followerHeap =
      SummaryHeap(days, report::Retention::kRecentEvents);
  const std::vector<SummarySample> oneShotHeap = SummaryHeap(days, report::Retention::kEveryEvent);

  const fixtures::TempDir folder;
  const std::string log = folder.str() + "/week.log";
  std::FILE* out = std::fopen(log.c_str(), "wb");
  if (!out) {
    fmt::print(stderr, "follow_memory_bench: cannot write {}\n", log);
    return 1;
  }
  ChildProcess follower(QUORL_REPORT, {"--follow", log}, {.env = {}, .keepStderr = false});
  fmt::print("a simulated {} days of a troubled bus, sampled every {} hours of it\n", days,
             kSecondsPerSample / 3600);
  fmt::print("{:>22} | {:^21} | {:^20} | {:^20}\n", "the log", "--follow (the process)",
             "the follower's summary", "the one-shot's summary");
  fmt::print("{:>5} {:>9} {:>6} | {:>10} {:>10} | {:>11} {:>8} | {:>11} {:>8}\n", "hours", "lines",
             "MB", "RSS MiB", "peak MiB", "heap MiB", "listed", "heap MiB", "listed");
  long long written = 0;
  std::int64_t lines = 0;
  std::size_t sample = 0;
  ThroughTheLog(
      days,
      [&](std::string_view text) {
        written += static_cast<long long>(std::fwrite(text.data(), 1, text.size(), out));
        lines += std::count(text.begin(), text.end(), '\n');
        std::fflush(out);
      },
      [&] {
        const bool read = ReadUpTo(follower.pid(), log, written);
        const std::int64_t hours = static_cast<std::int64_t>(sample + 1) * kSecondsPerSample / 3600;
        fmt::print(
            "{:>5} {:>9} {:>6.0f} | {:>10.1f} {:>10.1f} | {:>11.2f} {:>8} | {:>11.2f} {:>8}{}\n",
            hours, lines, static_cast<double>(written) / (1 << 20),
            static_cast<double>(StatusKiB(follower.pid(), "VmRSS")) / 1024,
            static_cast<double>(StatusKiB(follower.pid(), "VmHWM")) / 1024,
            followerHeap[sample].heapMiB, followerHeap[sample].listed, oneShotHeap[sample].heapMiB,
            oneShotHeap[sample].listed, read ? "" : "  (the follower had not read it all)");
        std::fflush(stdout);
        ++sample;
      });
  std::fclose(out);
  follower.Signal(SIGTERM);
  follower.WaitExit(60s);
  return 0;
}
