// Figures for the whole program on a pseudo-terminal at 9600 baud, each beside
// a minimal C loop (baseline_loop) measured in the same run: reply latency,
// idle CPU and peak memory, sniffing rate, conflict reaction and clearing time.
//
//   program_bench [idle seconds (30)] [samples (10)]
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/text.h"
#include "tests/common/child_process.h"
#include "tests/common/logged_bytes.h"
#include "tests/common/memory_watch.h"
#include "tests/common/poll_frames.h"
#include "tests/common/pty_pair.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "program_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Line {
  std::string text;  // without the date and time in front
  Clock::time_point at;
};

// A process we start, its standard error read line by line, each line with the
// time its end arrived.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv)
      : process_(argv.front(), {argv.begin() + 1, argv.end()}, {.env = {}, .keepStderr = false}) {}

  pid_t Pid() const { return process_.pid(); }

  std::optional<Line> NextLine(Clock::time_point deadline) {
    return WaitFor([](const std::string&) { return true; }, deadline);
  }

  // The next line that `match` accepts; those before it are dropped.
  std::optional<Line> WaitFor(const std::function<bool(const std::string&)>& match,
                              Clock::time_point deadline) {
    std::optional<Line> found;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const bool matched = process_.ReadLines(std::max(left, std::chrono::milliseconds(0)),
                                            [&](const fixtures::ChildProcess::Line& line) {
                                              std::string text(line.message);
                                              if (!match(text))
                                                return false;
                                              found = Line{std::move(text), line.arrived};
                                              return true;
                                            });
    if (!matched && Clock::now() < deadline)
      Fail("the program under test ended");
    return found;
  }

  std::optional<Line> WaitFor(const std::function<bool(const std::string&)>& match,
                              std::chrono::milliseconds timeout) {
    return WaitFor(match, Clock::now() + timeout);
  }

  std::optional<Line> WaitForPrefix(std::string_view prefix, std::chrono::milliseconds timeout) {
    return WaitFor([&](const std::string& text) { return text.starts_with(prefix); }, timeout);
  }

  // Drops every line that has come so far.
  void Drain() {
    WaitFor([](const std::string&) { return false; }, Clock::now());
  }

 private:
  fixtures::ChildProcess process_;
};

// CPU time of all threads of a process, from the scheduler's own count.
double CpuSeconds(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  double seconds = 0;
  if (DIR* tasks = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] == '.')
        continue;
      std::ifstream stat(dir + "/" + entry->d_name + "/schedstat");
      double ns = 0;
      if (stat >> ns)
        seconds += ns / 1e9;
    }
    ::closedir(tasks);
  }
  return seconds;
}

// Peak resident set size in MB (VmHWM).
double PeakRssMb(pid_t pid) {
  return static_cast<double>(fixtures::ProcessStatusKiB(pid, "VmHWM")) / 1024.0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Subject {
  const char* name;
  Child child;
  fixtures::PtyPair& pty;
};

// Started when it logs its first line: "try..." from the polling worker, or
// "ready" from the loop.
void AwaitStart(Subject& s, std::string_view firstLine) {
  if (!s.child.WaitForPrefix(firstLine, 10s))
    Fail(std::string(s.name) + " did not start");
}

struct Idle {
  double cpuPercent;
};

Idle MeasureIdle(Subject& s, std::chrono::seconds span) {
  const double before = CpuSeconds(s.child.Pid());
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    s.child.WaitFor([](const std::string&) { return false; }, 1000ms);
    s.pty.Drain();
  }
  return {100.0 * (CpuSeconds(s.child.Pid()) - before) / static_cast<double>(span.count())};
}

support::Bytes ReplyFor(std::uint8_t address) {
  support::Bytes reply(23, 0x33);
  reply[0] = address;
  return reply;
}

// The program: the reply goes out as soon as a poll frame is seen, and the
// figure runs from its write to the Rc:O: line.
std::vector<double> ProgramReplyLatency(Subject& s, int samples) {
  std::vector<double> ms;
  for (int k = 0; k < samples; ++k) {
    s.pty.Drain();
    const support::Bytes frame = s.pty.Read(6, 5000ms);
    if (frame.size() != 6)
      Fail("no poll frame from the program");
    s.child.Drain();
    const auto written = Clock::now();
    s.pty.Write(ReplyFor(frame[0]));
    const auto line = s.child.WaitForPrefix("Rc:O:", 2000ms);
    if (!line)
      Fail("no Rc:O: line for a reply");
    ms.push_back(Millis(line->at - written).count());
  }
  return ms;
}

std::vector<double> LoopReplyLatency(Subject& s, int samples) {
  std::vector<double> ms;
  for (int k = 0; k < samples; ++k) {
    std::this_thread::sleep_for(20ms);
    s.child.Drain();
    const auto written = Clock::now();
    s.pty.Write(ReplyFor(1));
    const auto line = s.child.NextLine(written + 2000ms);
    if (!line)
      Fail("no line from the loop for a reply");
    ms.push_back(Millis(line->at - written).count());
  }
  return ms;
}

// The bytes a line shows: the loop's whole line, the program's Rf:W: and
// Rc:O: lines (a poll's reply pass collects whatever comes); nothing for a
// line that is malformed.
std::optional<support::Bytes> LoggedBytes(const std::string& text, bool program) {
  if (!program)
    return support::HexDecode(text);
  fixtures::LoggedBytes logged = fixtures::ParseLoggedBytes(text);
  if (logged.kind == fixtures::LoggedBytes::Kind::kMalformed)
    return std::nullopt;
  return std::move(logged.bytes);
}

struct Sniffing {
  double kbPerSecond;
  bool onceInOrder;
};

// A stream that never starts a read like a poll command (no 01 or 02 bytes),
// written as fast as the terminal takes it.
Sniffing MeasureSniffing(Subject& s, std::size_t total, bool program) {
  support::Bytes stream(total);
  for (std::size_t i = 0; i < total; ++i)
    stream[i] = static_cast<std::uint8_t>(0x10 + i % 0xf0);
  s.child.Drain();
  const auto start = Clock::now();
  std::jthread writer([&] { s.pty.Write(stream); });
  support::Bytes seen;
  auto last = start;
  while (seen.size() < total) {
    const auto line = s.child.NextLine(Clock::now() + 5000ms);
    if (!line)
      break;
    const auto bytes = LoggedBytes(line->text, program);
    if (!bytes)
      continue;
    seen.insert(seen.end(), bytes->begin(), bytes->end());
    if (!bytes->empty())
      last = line->at;
  }
  writer.join();
  s.pty.Drain();
  return {static_cast<double>(seen.size()) / 1024.0 /
              std::chrono::duration<double>(last - start).count(),
          seen == stream};
}

struct Conflict {
  std::vector<double> reactionMs;
  std::vector<double> clearingMs;
};

// Another master's command just after a poll's reply window: the time to the
// conflict line, and to the line that ends it.
Conflict MeasureConflicts(Subject& s, int rounds) {
  Conflict out;
  for (int k = 0; k < rounds; ++k) {
    s.pty.Drain();
    if (s.pty.Read(6, 5000ms).size() != 6)
      Fail("no poll frame from the program");
    std::this_thread::sleep_for(150ms);  // past the 100 ms reply window
    s.child.Drain();
    const auto written = Clock::now();
    s.pty.Write(fixtures::PollFrame(6));  // 0x43 for address 1
    const auto found = s.child.WaitForPrefix("串口多主机并发冲突", 2000ms);
    if (!found)
      Fail("no conflict declared");
    const auto cleared = s.child.WaitForPrefix("冲突解除", 3000ms);
    if (!cleared)
      Fail("the conflict did not clear");
    out.reactionMs.push_back(Millis(found->at - written).count());
    out.clearingMs.push_back(Millis(cleared->at - written).count());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds idleSpan(argc > 1 ? std::atoi(argv[1]) : 30);
  const int samples = argc > 2 ? std::atoi(argv[2]) : 10;
  ::signal(SIGPIPE, SIG_IGN);

  fixtures::PtyPair programPty;
  fixtures::PtyPair loopPty;
  Subject program{"quorl", Child({QUORL_BINARY, "-com", programPty.SlavePath()}), programPty};
  Subject loop{"loop", Child({BASELINE_LOOP, loopPty.SlavePath()}), loopPty};
  AwaitStart(program, "try...");
  AwaitStart(loop, "ready");

  std::printf("quorl beside a minimal C loop, each on a pseudo-terminal at 9600 baud\n");
  const Idle programIdle = MeasureIdle(program, idleSpan);
  const Idle loopIdle = MeasureIdle(loop, idleSpan);
  std::printf("idle CPU over %lld s:       quorl %.3f %%, loop %.3f %%\n",
              static_cast<long long>(idleSpan.count()), programIdle.cpuPercent,
              loopIdle.cpuPercent);

  const double programLatency = Median(ProgramReplyLatency(program, samples));
  const double loopLatency = Median(LoopReplyLatency(loop, samples));
  std::printf(
      "reply latency, median of %d: quorl %.3f ms, loop %.3f ms (%.2fx)   target <= 0.5 ms, "
      "<= 1.2x\n",
      samples, programLatency, loopLatency, programLatency / loopLatency);

  constexpr std::size_t kSniffBytes = 256 * 1024;
  const Sniffing programSniff = MeasureSniffing(program, kSniffBytes, true);
  const Sniffing loopSniff = MeasureSniffing(loop, kSniffBytes, false);
  std::printf(
      "sniffing %zu KiB:          quorl %.0f KiB/s, loop %.0f KiB/s; every byte once, in order: "
      "quorl %s, loop %s (the line itself carries 0.94 KiB/s)\n",
      kSniffBytes / 1024, programSniff.kbPerSecond, loopSniff.kbPerSecond,
      programSniff.onceInOrder ? "yes" : "NO", loopSniff.onceInOrder ? "yes" : "NO");

  const Conflict conflict = MeasureConflicts(program, std::max(1, samples / 2));
  const auto [minClear, maxClear] =
      std::minmax_element(conflict.clearingMs.begin(), conflict.clearingMs.end());
  std::printf("conflict reaction, %zu rounds: median %.2f ms, max %.2f ms       target <= 7 ms\n",
              conflict.reactionMs.size(), Median(conflict.reactionMs),
              *std::max_element(conflict.reactionMs.begin(), conflict.reactionMs.end()));
  std::printf(
      "clearing time, %zu rounds:     median %.1f ms, %.1f .. %.1f ms   target 1000 .. "
      "1010 ms\n",
      conflict.clearingMs.size(), Median(conflict.clearingMs), *minClear, *maxClear);

  std::printf("peak RSS:                  quorl %.2f MB, loop %.2f MB             target <= 4 MB\n",
              PeakRssMb(program.child.Pid()), PeakRssMb(loop.child.Pid()));
  return 0;
}
