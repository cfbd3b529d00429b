// quorl-report --follow: catching up with a large log beside the one-shot
// report, following a log that grows by 2,000 lines a second, and a quiet log.
// Prints figures; asserts nothing.
//   follow_bench [MEGABYTES [LOG [SECONDS]]]
// (default 1024 MB, build/report-bench.log as report_bench makes it, and 30 s
// for each of the growing and the quiet log).
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "log_generator.h"
#include "tests/common/child_process.h"
#include "tests/common/process_cpu.h"
#include "tests/common/read_position.h"
#include "tests/common/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fixtures::ChildProcess;

struct FirstOutput {
  double seconds = 0;     // from the start to the first line on standard output
  double cpuSeconds = 0;  // the program's CPU time by then
};

// Starts the report and waits for its first line of output: the summary of
// the one-shot report, the first status line of the follower (written once it
// has caught up). The follower is then stopped.
FirstOutput TimeToFirstOutput(const std::vector<std::string>& args) {
  const Clock::time_point start = Clock::now();
  ChildProcess report(QUORL_REPORT, args, {.env = {}, .keepStderr = false});
  FirstOutput figures;
  report.ReadLines(
      600s,
      [&](const ChildProcess::Line& line) {
        figures.seconds = std::chrono::duration<double>(line.arrived - start).count();
        figures.cpuSeconds = fixtures::ProcessCpuSeconds(report.pid());
        return true;
      },
      ChildProcess::Pipe::kStdout);
  report.Signal(SIGTERM);
  report.WaitExit(60s);
  return figures;
}

FirstOutput Median(std::vector<FirstOutput> all) {
  std::sort(all.begin(), all.end(),
            [](const FirstOutput& a, const FirstOutput& b) { return a.seconds < b.seconds; });
  return all[all.size() / 2];
}

void CatchingUp(const std::string& log, double megabytes) {
  constexpr int kRuns = 5;
  // Read once first, so that every run finds the file in the page cache.
  std::ifstream warm(log, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  while (warm.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
  }
  std::vector<FirstOutput> oneShot, follow;
  for (int i = 0; i < kRuns; ++i) {  // in turns: the load of a shared machine falls on both
    oneShot.push_back(TimeToFirstOutput({"--json", log}));
    follow.push_back(TimeToFirstOutput({"--follow", log}));
  }
  const FirstOutput a = Median(oneShot);
  const FirstOutput b = Median(follow);
  fmt::print("catching up with {:.0f} MB, median of {} runs each, in turns:\n", megabytes, kRuns);
  fmt::print("  {:<28} {:>8} {:>8} {:>12}\n", "", "seconds", "MB/s", "CPU seconds");
  for (const auto& [name, f] :
       {std::pair{"quorl-report --json", a}, std::pair{"quorl-report --follow", b}})
    fmt::print("  {:<28} {:>8.2f} {:>8.0f} {:>12.2f}\n", name, f.seconds, megabytes / f.seconds,
               f.cpuSeconds);
  fmt::print("  --follow reads at {:.2f}x the one-shot report's speed, {:.2f}x by CPU time\n",
             a.seconds / b.seconds, a.cpuSeconds / b.cpuSeconds);
}

// Lines as quorl writes them, from the generated log.
std::vector<std::string> SampleLines(const std::string& folder, std::size_t count) {
  const std::string path = folder + "/sample.log";
  GenerateLog(path, count * 80);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; lines.size() < count && std::getline(in, line);)
    lines.push_back(line + "\n");
  return lines;
}

// When the writer had written so many lines and bytes.
class WriteTimes {
 public:
  struct Mark {
    std::int64_t lines = 0;
    std::int64_t bytes = 0;
    Clock::time_point at;
  };

  void Add(const Mark& mark) {
    std::lock_guard lock(mutex_);
    marks_.push_back(mark);
  }
  // When the first line after `lines`, or the first byte after `bytes`, was
  // written; nothing when not yet.
  std::optional<Clock::time_point> AfterLines(std::int64_t lines) const {
    return First([lines](const Mark& m) { return m.lines > lines; });
  }
  std::optional<Clock::time_point> AfterBytes(std::int64_t bytes) const {
    return First([bytes](const Mark& m) { return m.bytes > bytes; });
  }

 private:
  template <class Pred>
  std::optional<Clock::time_point> First(Pred pred) const {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(marks_.begin(), marks_.end(), pred);
    return it == marks_.end() ? std::nullopt : std::optional(it->at);
  }

  mutable std::mutex mutex_;
  std::vector<Mark> marks_;
};

// How long the oldest of what was not yet taken in had been written at `now`.
double Behind(std::optional<Clock::time_point> firstNotTaken, Clock::time_point now) {
  return firstNotTaken && *firstNotTaken < now
             ? std::chrono::duration<double>(now - *firstNotTaken).count()
             : 0.0;
}

void PrintSpread(const char* what, std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  if (seconds.empty())
    return;
  fmt::print("  {}: {} samples, median {:.3f} s, at most {:.3f} s\n", what, seconds.size(),
             seconds[seconds.size() / 2], seconds.back());
}

std::int64_t LinesIn(std::string_view statusLine) {
  const std::size_t at = statusLine.find(" lines ");
  return at == std::string_view::npos ? -1 : std::atoll(statusLine.data() + at + 7);
}

void Growing(const std::string& folder, std::chrono::seconds duration) {
  constexpr int kLinesPerSecond = 2000;
  constexpr auto kBatchEvery = 10ms;
  constexpr int kPerBatch = kLinesPerSecond / 100;
  const std::vector<std::string> lines =
      SampleLines(folder, static_cast<std::size_t>(kLinesPerSecond * (duration.count() + 5)));
  const std::string log = folder + "/growing.log";
  std::ofstream(log, std::ios::binary).flush();
  ChildProcess follower(QUORL_REPORT, {"--follow", log}, {.env = {}, .keepStderr = false});
  WriteTimes written;
  std::atomic<bool> done = false;
  std::thread writer([&] {
    std::FILE* out = std::fopen(log.c_str(), "ab");
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    Clock::time_point next = Clock::now();
    const Clock::time_point end = next + duration;
    while (next < end && count + kPerBatch <= static_cast<std::int64_t>(lines.size())) {
      std::this_thread::sleep_until(next);
      for (int i = 0; i < kPerBatch; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(count++)];
        std::fputs(line.c_str(), out);
        bytes += static_cast<std::int64_t>(line.size());
      }
      std::fflush(out);
      written.Add({count, bytes, Clock::now()});
      next += kBatchEvery;
    }
    std::fclose(out);
    done = true;
  });
  // The first seconds are the start; CPU is measured over the rest. Lines are
  // timed as they are read from the pipe, so it is read meanwhile too.
  follower.ReadLines(
      2s, [](const ChildProcess::Line&) { return false; }, ChildProcess::Pipe::kStdout);
  const double cpuFrom = fixtures::ProcessCpuSeconds(follower.pid());
  const Clock::time_point from = Clock::now();
  std::vector<double> shownBehind, readBehind;
  while (!done) {
    follower.ReadLines(
        50ms,
        [&](const ChildProcess::Line& line) {
          shownBehind.push_back(Behind(written.AfterLines(LinesIn(line.text)), line.arrived));
          return false;
        },
        ChildProcess::Pipe::kStdout);
    const long long position = fixtures::ReadPosition(follower.pid(), log);
    if (position >= 0)
      readBehind.push_back(Behind(written.AfterBytes(position), Clock::now()));
  }
  const double cpu = fixtures::ProcessCpuSeconds(follower.pid()) - cpuFrom;
  const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
  writer.join();
  follower.Signal(SIGTERM);
  follower.WaitExit(30s);
  fmt::print("a log growing by {} lines a second, for {} s: CPU {:.2f} % of a core\n",
             kLinesPerSecond, duration.count(), 100 * cpu / seconds);
  PrintSpread("what was read, behind what was written", readBehind);
  PrintSpread("the figures of a status line, behind what was written", shownBehind);
}

void Quiet(const std::string& folder, std::chrono::seconds duration) {
  const std::string log = folder + "/quiet.log";
  GenerateLog(log, 1 << 20);
  ChildProcess follower(QUORL_REPORT, {"--follow", log}, {.env = {}, .keepStderr = false});
  follower.ReadLines(
      60s, [](const ChildProcess::Line&) { return true; }, ChildProcess::Pipe::kStdout);
  const double cpuFrom = fixtures::ProcessCpuSeconds(follower.pid());
  std::this_thread::sleep_for(duration);
  const double cpu = fixtures::ProcessCpuSeconds(follower.pid()) - cpuFrom;
  follower.Signal(SIGTERM);
  follower.WaitExit(30s);
  fmt::print("a quiet log, for {} s: CPU {:.4f} % of a core ({:.1f} ms)\n", duration.count(),
             100 * cpu / static_cast<double>(duration.count()), cpu * 1000);
}

void PrintLoad(const char* when) {
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    fmt::print("load average {}: {:.2f} {:.2f} {:.2f} (2 cores, shared)\n", when, load[0], load[1],
               load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::stoull(argv[1]) : 1024;
  const std::string log = argc > 2 ? argv[2] : "build/report-bench.log";
  const std::chrono::seconds duration(argc > 3 ? std::stoll(argv[3]) : 30);
  if (!LogOfSize(log, megabytes, "follow_bench"))
    return 1;
  PrintLoad("at the start");
  CatchingUp(log, static_cast<double>(std::filesystem::file_size(log)) / (1 << 20));
  const fixtures::TempDir folder;
  Growing(folder.str(), duration);
  Quiet(folder.str(), duration);
  PrintLoad("at the end");
  return 0;
}
