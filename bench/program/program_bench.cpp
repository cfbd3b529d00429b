// Figures for the whole program on a pseudo-terminal at 9600 baud, each beside
// baseline_loop, the least that does the listener's reading and logging job,
// measured in the same run: idle CPU, flood throughput (and its CPU cost),
// reply latency, conflict reaction and clearing time, peak memory.
//
//   program_bench [idle seconds (30)] [samples (30)] [floods (5)] [earlier quorl]
//
// One sample of the program takes a poll period (2 s). An earlier build of
// quorl, when named, is measured in the same run, in the same turns, and
// compared with this one.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "tests/common/child_process.h"
#include "tests/common/logged_bytes.h"
#include "tests/common/memory_watch.h"
#include "tests/common/poll_frames.h"
#include "tests/common/process_cpu.h"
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

// Peak resident set size in MB (VmHWM).
double PeakRssMb(pid_t pid) {
  return static_cast<double>(fixtures::ProcessStatusKiB(pid, "VmHWM")) / 1024.0;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[at];
}

double Median(const std::vector<double>& values) {
  return Percentile(values, 0.5);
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

// CPU of each over the same span of a quiet line, in per cent of one core.
std::vector<double> MeasureIdle(const std::vector<Subject*>& subjects, std::chrono::seconds span) {
  std::vector<double> before;
  for (const Subject* s : subjects)
    before.push_back(fixtures::ProcessCpuSeconds(s->child.Pid()));
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    for (Subject* s : subjects) {
      s->child.WaitFor([](const std::string&) { return false; }, 250ms);
      s->pty.Drain();
    }
  }
  std::vector<double> percent;
  for (std::size_t k = 0; k < subjects.size(); ++k) {
    const double cpu = fixtures::ProcessCpuSeconds(subjects[k]->child.Pid()) - before[k];
    percent.push_back(100.0 * cpu / static_cast<double>(span.count()));
  }
  return percent;
}

support::Bytes ReplyFor(std::uint8_t address, std::size_t length) {
  support::Bytes reply(length, 0x33);
  reply[0] = address;
  return reply;
}

// A pause that puts the next write at a random point of the subject's 5 ms
// read passes. The spread covers five passes: a spread of about one pass
// after a base that is a whole number of passes would put the write early in
// a pass more often than late, and the time to its line would depend on the
// base rather than on the subject.
class Jitter {
 public:
  void Pause(std::chrono::milliseconds base) {
    std::this_thread::sleep_for(base + std::chrono::microseconds(spread_(random_)));
  }

 private:
  std::mt19937 random_{20261216};
  std::uniform_int_distribution<int> spread_{0, 25000};
};

// Figures of one poll round each, in ms from the write of the bytes.
struct Rounds {
  std::vector<double> reply;     // reply at the port to its line
  std::vector<double> logged;    // foreign command at the port to its Rf:W: line
  std::vector<double> reaction;  // foreign command at the port to the conflict line
  std::vector<double> clearing;  // foreign command at the port to the line that ends it
};

// The program, at its next poll: the reply goes out as soon as the frame is
// seen; past the reply window another master's command follows, and the
// conflict it starts clears a second later, before the next tick.
void ProgramRound(Subject& s, Jitter& jitter, Rounds& out) {
  const auto isRead = [](const std::string& text) { return text.starts_with("Rf:W:"); };
  s.pty.Drain();
  const support::Bytes frame = s.pty.Read(6, 5000ms);
  if (frame.size() != 6)
    Fail("no poll frame from the program");
  s.child.Drain();
  auto written = Clock::now();
  s.pty.Write(ReplyFor(frame[0], 23));
  const auto reply = s.child.WaitForPrefix("Rc:O:", 2000ms);
  if (!reply)
    Fail("no Rc:O: line for a reply");
  out.reply.push_back(Millis(reply->at - written).count());

  jitter.Pause(150ms);  // past the 100 ms reply window
  s.child.Drain();
  written = Clock::now();
  s.pty.Write(fixtures::PollFrame(6));  // 0x43 for address 1
  const auto logged = s.child.WaitFor(isRead, 2000ms);
  const auto found = s.child.WaitForPrefix("串口多主机并发冲突", 2000ms);
  if (!logged || !found)
    Fail("no conflict declared");
  const auto cleared = s.child.WaitForPrefix("冲突解除", 3000ms);
  if (!cleared)
    Fail("the conflict did not clear");
  out.logged.push_back(Millis(logged->at - written).count());
  out.reaction.push_back(Millis(found->at - written).count());
  out.clearing.push_back(Millis(cleared->at - written).count());
}

// The loop, as often: a full pass of 32 bytes (its pass then ends at once, as
// the program's reply pass ends with the last reply byte), and the same foreign
// command, which it only logs.
void LoopRound(Subject& s, Jitter& jitter, Rounds& out) {
  const auto timeToLine = [&s, &jitter](const support::Bytes& bytes) {
    jitter.Pause(20ms);
    s.child.Drain();
    const auto written = Clock::now();
    s.pty.Write(bytes);
    const auto line = s.child.NextLine(written + 2000ms);
    if (!line)
      Fail("no line from the loop");
    return Millis(line->at - written).count();
  };
  out.reply.push_back(timeToLine(ReplyFor(1, 32)));
  out.logged.push_back(timeToLine(fixtures::PollFrame(6)));
}

struct Flood {
  double kibPerSecond;
  double cpuMsPerMib;  // CPU time of the subject, all threads
  bool onceInOrder;
};

// A stream that never starts a read like a poll command (no 01 or 02 bytes),
// written as fast as the terminal takes it; the bytes the log lines show
// (the Rf:W: lines, and the Rc:O: lines of a poll's reply pass, which
// collects whatever comes) must be the stream.
Flood MeasureFlood(Subject& s, std::size_t total) {
  support::Bytes stream(total);
  for (std::size_t i = 0; i < total; ++i)
    stream[i] = static_cast<std::uint8_t>(0x10 + i % 0xf0);
  s.child.Drain();
  const double cpuBefore = fixtures::ProcessCpuSeconds(s.child.Pid());
  const auto start = Clock::now();
  std::jthread writer([&] { s.pty.Write(stream); });
  support::Bytes seen;
  auto last = start;
  while (seen.size() < total) {
    const auto line = s.child.NextLine(Clock::now() + 5000ms);
    if (!line)
      break;
    fixtures::LoggedBytes logged = fixtures::ParseLoggedBytes(line->text);
    if (logged.bytes.empty())
      continue;
    seen.insert(seen.end(), logged.bytes.begin(), logged.bytes.end());
    last = line->at;
  }
  const double cpu = fixtures::ProcessCpuSeconds(s.child.Pid()) - cpuBefore;
  writer.join();
  s.pty.Drain();
  const double mib = static_cast<double>(seen.size()) / (1024.0 * 1024.0);
  return {static_cast<double>(seen.size()) / 1024.0 /
              std::chrono::duration<double>(last - start).count(),
          1000.0 * cpu / mib, seen == stream};
}

struct Floods {
  std::vector<double> kibPerSecond;
  std::vector<double> cpuMsPerMib;
  int lossless = 0;
};

void Add(Floods& floods, const Flood& one) {
  floods.kibPerSecond.push_back(one.kibPerSecond);
  floods.cpuMsPerMib.push_back(one.cpuMsPerMib);
  floods.lossless += one.onceInOrder ? 1 : 0;
}

// One figure of both: medians and 90th percentiles, and the ratio of the medians.
void PrintPair(const std::string& what, const std::vector<double>& program,
               const std::vector<double>& loop, const char* note) {
  std::printf("%-42s %9.3f %9.3f   %9.3f %9.3f   %5.2fx  %s\n", what.c_str(), Median(program),
              Percentile(program, 0.9), Median(loop), Percentile(loop, 0.9),
              Median(program) / Median(loop), note);
}

// The median of the ratios a[k] / b[k]: each turn's pair measured under the
// same load, which drifts less within a turn than over a run.
double MedianOfRatios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
    ratios.push_back(a[k] / b[k]);
  return Median(ratios);
}

// The flood's figures turn by turn: this quorl over the loop, and with an
// earlier quorl, that one over the loop and this one over it.
void PrintTurnRatios(const char* what, const std::vector<const std::vector<double>*>& figures) {
  const std::vector<double>& program = *figures.front();
  const std::vector<double>& loop = *figures.back();
  std::printf("  %s turn by turn, median ratio: quorl / loop %.2fx", what,
              MedianOfRatios(program, loop));
  if (figures.size() == 3) {
    const std::vector<double>& earlier = *figures[1];
    std::printf(", earlier / loop %.2fx, quorl / earlier %.2fx", MedianOfRatios(earlier, loop),
                MedianOfRatios(program, earlier));
  }
  std::printf("\n");
}

// The same figure of the earlier quorl, beside the loop and beside this quorl.
void PrintEarlier(const std::vector<double>& earlier, const std::vector<double>& loop,
                  const std::vector<double>& program) {
  PrintPair("  the earlier quorl", earlier, loop, "");
  std::printf("  this quorl over the earlier one: %.2fx\n", Median(program) / Median(earlier));
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds idleSpan(argc > 1 ? std::atoi(argv[1]) : 30);
  const int samples = std::max(1, argc > 2 ? std::atoi(argv[2]) : 30);
  const int floods = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
  const char* earlierBinary = argc > 4 ? argv[4] : nullptr;
  ::signal(SIGPIPE, SIG_IGN);

  fixtures::PtyPair programPty;
  fixtures::PtyPair loopPty;
  Subject program{"quorl", Child({QUORL_BINARY, "-com", programPty.SlavePath()}), programPty};
  Subject loop{"loop", Child({BASELINE_LOOP, loopPty.SlavePath()}), loopPty};
  std::unique_ptr<fixtures::PtyPair> earlierPty;
  std::unique_ptr<Subject> earlier;
  if (earlierBinary) {
    earlierPty = std::make_unique<fixtures::PtyPair>();
    earlier.reset(new Subject{
        "earlier quorl", Child({earlierBinary, "-com", earlierPty->SlavePath()}), *earlierPty});
    AwaitStart(*earlier, "try...");
  }
  AwaitStart(program, "try...");
  AwaitStart(loop, "ready");
  // Measured in turns, so that all meet the same load.
  std::vector<Subject*> subjects = {&program};
  if (earlier)
    subjects.push_back(earlier.get());
  subjects.push_back(&loop);

  std::printf(
      "quorl beside baseline_loop (read passes of 32 bytes or 5 ms, one Rf:W: line per\n"
      "non-empty pass), each on a pseudo-terminal at 9600 baud%s\n\n"
      "%-42s %9s %9s   %9s %9s   %6s\n",
      earlier ? ", and an earlier quorl" : "", "", "quorl", "p90", "loop", "p90", "ratio");
  const std::vector<double> idle = MeasureIdle(subjects, idleSpan);
  PrintPair("idle CPU over " + std::to_string(idleSpan.count()) + " s, %", {idle.front()},
            {idle.back()}, "");
  if (earlier)
    PrintEarlier({idle[1]}, {idle.back()}, {idle.front()});

  constexpr std::size_t kFloodBytes = 256 * 1024;
  std::vector<Floods> flooded(subjects.size());
  for (int k = 0; k < floods; ++k) {
    // Each turn begins with another subject, so that none always goes first.
    for (std::size_t j = 0; j < subjects.size(); ++j) {
      const std::size_t i = (j + static_cast<std::size_t>(k)) % subjects.size();
      Add(flooded[i], MeasureFlood(*subjects[i], kFloodBytes));
    }
  }
  const Floods& programFloods = flooded.front();
  const Floods& loopFloods = flooded.back();
  const std::string runs = std::to_string(floods) + " runs";
  PrintPair("flood of 256 KiB, KiB/s, " + runs, programFloods.kibPerSecond, loopFloods.kibPerSecond,
            "target >= 1.0x");
  if (earlier)
    PrintEarlier(flooded[1].kibPerSecond, loopFloods.kibPerSecond, programFloods.kibPerSecond);
  PrintPair("  CPU per MiB logged, ms", programFloods.cpuMsPerMib, loopFloods.cpuMsPerMib,
            "target <= 1.0x");
  if (earlier)
    PrintEarlier(flooded[1].cpuMsPerMib, loopFloods.cpuMsPerMib, programFloods.cpuMsPerMib);
  std::vector<const std::vector<double>*> rates;
  std::vector<const std::vector<double>*> costs;
  for (const Floods& f : flooded) {
    rates.push_back(&f.kibPerSecond);
    costs.push_back(&f.cpuMsPerMib);
  }
  PrintTurnRatios("flood rate", rates);
  PrintTurnRatios("CPU per MiB", costs);
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    std::printf("%s %s %d of %d runs", i == 0 ? "  every byte once, in order:" : ",",
                subjects[i]->name, flooded[i].lossless, floods);
  }
  std::printf("\n");

  Rounds loopRounds;
  Rounds programRounds;
  Rounds earlierRounds;
  Jitter loopJitter;
  Jitter programJitter;
  Jitter earlierJitter;
  for (int k = 0; k < samples; ++k) {  // in turns too
    LoopRound(loop, loopJitter, loopRounds);
    ProgramRound(program, programJitter, programRounds);
    if (earlier)
      ProgramRound(*earlier, earlierJitter, earlierRounds);
  }
  const std::string times = ", ms, " + std::to_string(samples) + " times";
  PrintPair("reply to its line" + times, programRounds.reply, loopRounds.reply,
            "(loop: a full pass of 32 bytes)");
  if (earlier)
    PrintEarlier(earlierRounds.reply, loopRounds.reply, programRounds.reply);
  PrintPair("foreign command to Rf:W:" + times, programRounds.logged, loopRounds.logged, "");
  if (earlier)
    PrintEarlier(earlierRounds.logged, loopRounds.logged, programRounds.logged);
  PrintPair("foreign command to conflict" + times, programRounds.reaction, loopRounds.logged,
            "target <= 1.5x (loop: to Rf:W:)");
  if (earlier)
    PrintEarlier(earlierRounds.reaction, loopRounds.logged, programRounds.reaction);
  for (const Subject* s : subjects) {
    if (s == &loop)
      continue;
    const Rounds& rounds = s == &program ? programRounds : earlierRounds;
    std::vector<double> handOver;
    for (std::size_t k = 0; k < rounds.reaction.size(); ++k)
      handOver.push_back(rounds.reaction[k] - rounds.logged[k]);
    std::printf("  of it, Rf:W: line to conflict line, ms: %s median %.3f, p90 %.3f, max %.3f\n",
                s->name, Median(handOver), Percentile(handOver, 0.9), Percentile(handOver, 1));
  }
  for (const Subject* s : subjects) {
    if (s == &loop)
      continue;
    const Rounds& rounds = s == &program ? programRounds : earlierRounds;
    std::printf("conflict clearing, ms: %s median %.1f, %.1f .. %.1f (target 1000 .. 1010)\n",
                s->name, Median(rounds.clearing), Percentile(rounds.clearing, 0),
                Percentile(rounds.clearing, 1));
  }
  for (const Subject* s : subjects)
    std::printf("peak RSS, MB: %s %.2f\n", s->name, PeakRssMb(s->child.Pid()));
  return 0;
}
