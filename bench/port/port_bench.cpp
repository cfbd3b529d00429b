// Figures for the POSIX serial port on a pseudo-terminal: how soon a Read
// wakes once its last byte is written, how closely a Read keeps its deadline,
// and what quiet reads cost in CPU.
//
//   port_bench [idle seconds]   (default 30)
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <semaphore>
#include <thread>
#include <vector>

#include "serialport/port.h"
#include "tests/common/pty_pair.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

std::shared_ptr<serialport::PortStream> OpenOrExit(const std::string& path,
                                                   std::chrono::nanoseconds readTimeout) {
  auto [port, err] = serialport::openPortStream({path, 9600, readTimeout});
  if (err) {
    std::fprintf(stderr, "open %s: %s\n", path.c_str(), err.Message().c_str());
    std::exit(1);
  }
  return port;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// From the last byte written on the master side to Read returning with its
// buffer full; the first bytes arrive earlier, so the Read is already waiting again.
void MeasureWakeUp(fixtures::PtyPair& pty) {
  constexpr int kSamples = 1000;
  auto port = OpenOrExit(pty.SlavePath(), 1s);
  std::binary_semaphore start(0), done(0);
  Clock::time_point returned;
  bool failed = false;
  std::jthread reader([&] {
    for (int i = 0; i < kSamples; ++i) {
      start.acquire();
      std::uint8_t buffer[4];
      const auto [count, err] = port->Read(buffer);
      returned = Clock::now();
      failed = failed || err || count != sizeof buffer;
      done.release();
    }
  });
  std::vector<double> micros;
  for (int i = 0; i < kSamples; ++i) {
    start.release();
    std::this_thread::sleep_for(200us);
    pty.Write({1, 2, 3});
    std::this_thread::sleep_for(200us);
    const auto written = Clock::now();
    pty.Write({4});
    done.acquire();
    micros.push_back(Micros(returned - written).count());
  }
  std::printf("read wake-up, %d samples: median %.1f us, p90 %.1f us, max %.1f us%s\n", kSamples,
              Percentile(micros, 0.5), Percentile(micros, 0.9), Percentile(micros, 1.0),
              failed ? " (SOME READS FAILED)" : "");
}

// How long 5 ms reads into 32 bytes last past their 5 ms: on a quiet line,
// and with three bytes coming part-way, so that the read waits a second time
// for what is left of its time. Below zero would be a read that ended early.
void MeasureDeadline(fixtures::PtyPair& pty) {
  constexpr int kSamples = 500;
  constexpr auto kTimeout = 5ms;
  auto port = OpenOrExit(pty.SlavePath(), kTimeout);
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> bytesAt(100, 4500);  // µs into the read
  const auto overshoot = [&] {
    std::uint8_t buffer[32];
    const auto start = Clock::now();
    const auto [count, err] = port->Read(buffer);
    if (err) {
      std::fprintf(stderr, "read: %s\n", err.Message().c_str());
      std::exit(1);
    }
    return Micros(Clock::now() - start - kTimeout).count();
  };
  std::vector<double> quiet, partWay;
  for (int i = 0; i < kSamples; ++i) {
    quiet.push_back(overshoot());
    const auto delay = std::chrono::microseconds(bytesAt(random));
    std::jthread writer([&pty, delay] {
      std::this_thread::sleep_for(delay);
      pty.Write({1, 2, 3});
    });
    partWay.push_back(overshoot());
  }
  overshoot();  // takes the bytes of a writer that came too late for its read
  for (const auto& [what, micros] : {std::pair{"quiet", &quiet}, {"bytes part-way", &partWay}}) {
    std::printf(
        "5 ms read past its deadline, %-14s %d samples: min %.1f us, median %.1f us, "
        "p90 %.1f us, max %.1f us\n",
        what, kSamples, Percentile(*micros, 0), Percentile(*micros, 0.5), Percentile(*micros, 0.9),
        Percentile(*micros, 1.0));
  }
}

struct CpuClocks {
  double rusageSeconds;  // getrusage: user + system
  double exactSeconds;   // the scheduler's own count, which ticks do not round
};

CpuClocks CpuNow() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  timespec exact{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &exact);
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), exact.tv_sec + exact.tv_nsec / 1e9};
}

// CPU time spent while repeating one kind of round, over slices of wall time.
class IdleCost {
 public:
  template <typename Round>
  void RunSlice(std::chrono::seconds span, Round round) {
    const CpuClocks before = CpuNow();
    const auto start = Clock::now();
    while (Clock::now() - start < span) {
      round();
      ++rounds_;
    }
    wall_ += std::chrono::duration<double>(Clock::now() - start).count();
    const CpuClocks after = CpuNow();
    rusage_ += after.rusageSeconds - before.rusageSeconds;
    exact_ += after.exactSeconds - before.exactSeconds;
  }

  double RusageMsPerSecond() const { return 1000 * rusage_ / wall_; }
  double ExactMsPerSecond() const { return 1000 * exact_ / wall_; }

  void Print(const char* what) const {
    std::printf("%-20s %7.3f ms CPU/s (getrusage), %7.3f ms CPU/s (scheduler), %ld rounds\n", what,
                RusageMsPerSecond(), ExactMsPerSecond(), rounds_);
  }

 private:
  double rusage_ = 0, exact_ = 0, wall_ = 0;
  long rounds_ = 0;
};

double Ratio(const IdleCost& a, const IdleCost& b, double (IdleCost::*figure)() const) {
  return (a.*figure)() / (b.*figure)();
}

// Quiet reads, bare sleeps and bare poll() calls on the same terminal take
// turns, one second each, so that all meet the same load from the rest of the
// machine. The bare poll() is the floor of what a Read waiting in poll can cost.
void MeasureIdleCost(fixtures::PtyPair& pty, std::chrono::seconds span) {
  const int sameTerminal = ::open(pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  auto port = OpenOrExit(pty.SlavePath(), 5ms);
  IdleCost reads, sleeps, polls;
  long notQuiet = 0;
  for (auto s = 0s; s < span; ++s) {
    reads.RunSlice(1s, [&] {
      std::uint8_t buffer[32];
      const auto [count, err] = port->Read(buffer);
      notQuiet += (err || count != 0) ? 1 : 0;
    });
    sleeps.RunSlice(1s, [] { std::this_thread::sleep_for(5ms); });
    polls.RunSlice(1s, [&] {
      pollfd p{sameTerminal, POLLIN, 0};
      ::poll(&p, 1, 5);
    });
  }
  ::close(sameTerminal);
  std::printf("idle cost over %lld s each, in turns:\n", static_cast<long long>(span.count()));
  reads.Print("  quiet 5 ms reads");
  sleeps.Print("  bare 5 ms sleeps");
  polls.Print("  bare 5 ms poll()");
  std::printf("  ratio reads/sleeps: %.2fx (getrusage), %.2fx (scheduler)%s\n",
              Ratio(reads, sleeps, &IdleCost::RusageMsPerSecond),
              Ratio(reads, sleeps, &IdleCost::ExactMsPerSecond),
              notQuiet > 0 ? " (SOME READS WERE NOT QUIET)" : "");
  std::printf("  ratio reads/poll():  %.2fx (getrusage), %.2fx (scheduler)\n",
              Ratio(reads, polls, &IdleCost::RusageMsPerSecond),
              Ratio(reads, polls, &IdleCost::ExactMsPerSecond));
}

}  // namespace

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 30;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: %s [idle seconds > 0]\n", argv[0]);
    return 2;
  }
  fixtures::PtyPair pty;
  MeasureWakeUp(pty);
  MeasureDeadline(pty);
  MeasureIdleCost(pty, std::chrono::seconds(seconds));
  return 0;
}
