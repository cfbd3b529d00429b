// The whole-system soak: quorl on the simulated bus for hours of mixed faults,
// compared with the simulator's own record. See --help.
#include <sys/utsname.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "bench/soak/bus_check.h"
#include "bench/soak/bus_record.h"
#include "bench/soak/fault_checks.h"
#include "bench/soak/figures_check.h"
#include "bench/soak/flat_check.h"
#include "bench/soak/quorl_log.h"
#include "bench/soak/rhythm_check.h"
#include "bench/soak/schedule.h"
#include "bench/soak/soak_run.h"
#include "bench/soak/soak_table.h"
#include "tests/common/child_process.h"

namespace {

constexpr const char* kUsage = R"(usage: soak [--hours H | --minutes M] [--out DIR] [--seed N]
Runs quorl against the bus simulator with every fault at once (the adapter
pulled out, a second master, noise, a device out), quorl-report following its
log (copied away and emptied now and then) and the processes sampled; then
compares quorl's log with the simulator's record and the follower's figures
with the one-shot report's, prints a table and exits 1 when a check failed.
A short run compresses every interval so that each check still happens.

  --hours H     how long (default 2)
  --minutes M   how long, for a short run
  --out DIR     where the logs, the record, the samples and the table are kept
                (default: a new folder soak-YYYYMMDD-HHMMSS here)
  --seed N      seed of the simulator's noise and jitters (default 1)
Exit status: 0 every check passed, 1 a check failed or the run broke, 2 a bad
command line.
)";

// What the command line asks for. A non-empty `error` means it was refused, but main looks at
// `help` first, so --help before a bad option still prints the usage and returns 0.
struct Options {
  // One unit for both options: --hours 1.5 is kept as 90. When both are given, the later one
  // counts.
  double minutes = 120;
  std::string out;
  std::uint32_t seed = 1;
  bool help = false;
  std::string error;
};

// The whole text must be a number above zero: "12x", "0" and "-3" give nullopt. Written as
// `!(value > 0)`, the test refuses NaN too, which `value <= 0` would let through.
std::optional<double> Number(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !(value > 0))
    return std::nullopt;
  return value;
}

Options ReadOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      continue;
    }
    // Every argument but the help ones takes a value, and this is tested before the name: an
    // unknown option in last place is told that it needs a value.
    if (i + 1 >= argc) {
      o.error = fmt::format("{} needs a value", arg);
      return o;
    }
    const std::string_view value = argv[++i];
    // Tried on every value, also a folder's name. --out ignores the result, while for the numeric
    // options an empty one leads to the error below.
    const std::optional<double> n = Number(value);
    if (arg == "--hours" && n) {
      o.minutes = *n * 60;
    } else if (arg == "--minutes" && n) {
      o.minutes = *n;
    } else if (arg == "--seed" && n && *n <= 4294967295.0 && *n == static_cast<std::uint32_t>(*n)) {
      // The upper bound is tested before the cast in the condition, because converting a double
      // too large for the type is undefined. Comparing with the cast value then refuses fractions
      // such as 1.5.
      o.seed = static_cast<std::uint32_t>(*n);
    } else if (arg == "--out" && !value.empty()) {
      o.out = value;
    } else {
      o.error = fmt::format("{} {:?}: not an option and a value it takes", arg, value);
      return o;
    }
  }
  return o;
}

// Local time to the second, so two runs begun in the same second from the same folder would share
// the name.
std::string DefaultOut() {
  return fmt::format(
      "soak-{:%Y%m%d-%H%M%S}",
      fmt::localtime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
}

// The machine, for the table's heading: the processor, its cores, the kernel.
std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string model = "?";
  int cores = 0;
  while (std::getline(cpuinfo, line)) {
    if (line.starts_with("model name")) {
      // Skips the colon and the blank after it. Each such line counts as one core, so hardware
      // threads are counted too, and without these lines the heading has "?" and 0 cores.
      model = line.substr(line.find(':') + 2);
      ++cores;
    }
  }
  utsname name{};
  ::uname(&name);
  return fmt::format("{}, {} cores, Linux {}", model, cores, name.release);
}

// Asks git when the soak runs, not when it was built, so the hash is the source folder's HEAD at
// that moment and says nothing of uncommitted changes.
std::string Commit() {
  fixtures::ChildProcess git("/usr/bin/git",
                             {"-C", QUORL_SOURCE_DIR, "rev-parse", "--short", "HEAD"});
  git.WaitExit(std::chrono::seconds(10));
  std::string out = git.Stdout();
  // git ends its output with a line break, which would split the one-line heading.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return git.ExitCode() == 0 && !out.empty() ? out : "unknown";
}

}  // namespace

// Runs in three stages: read the options, run the programs to the end, then check what they left.
// The checks start only when the run finished and the simulator's record could be read; otherwise
// it exits with 1 and no table.
int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "soak: %s\n%s", options.error.c_str(), kUsage);
    return 2;
  }
  soak::RunSettings settings;
  // Converted to milliseconds before the cast, so that part of a minute survives: 0.5 becomes
  // 30000 ms.
  settings.schedule = soak::ScheduleFor(
      std::chrono::milliseconds(static_cast<std::int64_t>(options.minutes * 60'000)));
  settings.seed = options.seed;
  settings.out = options.out.empty() ? DefaultOut() : options.out;
  settings.quorl = QUORL_BINARY;
  settings.bussim = BUSSIM_BINARY;
  settings.report = REPORT_BINARY;
  const std::string heading = fmt::format(
      "{:%Y-%m-%d %H:%M}, commit {}, {}",
      fmt::localtime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())),
      Commit(), Machine());
  std::printf("soak: %s\nsoak: %s\nsoak: kept in %s\n", heading.c_str(),
              soak::ScheduleText(settings.schedule).c_str(), settings.out.c_str());
  // Output to a file or pipe is held in a buffer, and without the flush the heading would not show
  // as the long run begins.
  std::fflush(stdout);

  soak::RunResult run = soak::RunSoak(settings);
  if (!run.error.empty()) {
    std::fprintf(stderr, "soak: the run broke: %s\n", run.error.c_str());
    return 1;
  }
  std::string error;
  const std::optional<soak::BusRecord> record = soak::BusRecord::Read(run.record, &error);
  if (!record) {
    std::fprintf(stderr, "soak: the simulator's record: %s\n", error.c_str());
    return 1;
  }
  // The lines are moved out, so `run.lines` must not be used from here on. The figures, samples
  // and settling time in `run` are untouched and serve the later checks.
  const soak::QuorlLog log(std::move(run.lines));
  // Must come before the conflict check, which is handed these findings. The row is copied into
  // `rows`, so `bus` is still whole by then.
  soak::BusFindings bus = soak::CheckNothingLost(*record, log);
  std::vector<soak::CheckRow> rows;
  rows.push_back(bus.row);
  rows.push_back(soak::CheckUnplugs(*record, log));
  rows.push_back(soak::CheckConflicts(*record, log, bus));
  rows.push_back(soak::CheckOutages(*record, log));
  rows.push_back(soak::CheckRhythm(log));
  rows.push_back(soak::CheckFigures(run.figures));
  rows.push_back(soak::CheckFlat(run.processes, log, run.settledAt));
  const std::string table = fmt::format(
      "{}\n{}\n\n{}", heading, soak::ScheduleText(settings.schedule), soak::SoakTable(rows));
  // Written before the verdict, so a run with failed checks leaves its table too.
  std::ofstream(settings.out / "table.md") << table;
  std::printf("\n%s", table.c_str());
  const bool passed =
      std::all_of(rows.begin(), rows.end(), [](const soak::CheckRow& r) { return r.Passed(); });
  std::printf("\nsoak: %s\n", passed ? "every check passed" : "a check FAILED");
  return passed ? 0 : 1;
}
