// How long a conflict notice takes to change hands: the listener's Send on
// the notice queue, from the call until it returns, while the poller waits for
// its next tick in a Select on that queue, as the two workers do.
//
//   handover_bench [samples (2000)]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/chan.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

// Times the calling thread gave up the processor to wait: its wake-ups.
long WaitsOfThisThread() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = std::max(1, argc > 1 ? std::atoi(argv[1]) : 2000);
  const auto hub = std::make_shared<support::Hub>();
  support::Chan<std::string> notices(hub, 0);

  long pollerWaits = 0;
  std::jthread poller([&] {
    const long before = WaitsOfThisThread();
    for (;;) {
      const bool open = support::Select(hub)
                            .Recv(notices, [](std::string) {})
                            .At(Clock::now() + 2s, [] {})
                            .Wait();
      if (!open) {
        pollerWaits = WaitsOfThisThread() - before;
        return;
      }
    }
  });

  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> pause(500, 3000);  // µs between notices
  std::vector<double> micros;
  long listenerWaits = 0;
  for (int k = 0; k < samples; ++k) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    const long before = WaitsOfThisThread();
    const auto start = Clock::now();
    if (!notices.Send(k % 2 == 0 ? "ct.find@2017-12-14T16:05:09+08:00" : "ct.cancel")) {
      std::fputs("the notice queue closed\n", stderr);
      return 1;
    }
    micros.push_back(Micros(Clock::now() - start).count());
    listenerWaits += WaitsOfThisThread() - before;
  }
  notices.Close();
  poller.join();
  std::printf(
      "notice hand-over, Send until taken, %d samples: median %.1f us, p90 %.1f us, "
      "p99 %.1f us, max %.1f us\n",
      samples, Percentile(micros, 0.5), Percentile(micros, 0.9), Percentile(micros, 0.99),
      Percentile(micros, 1.0));
  // One each is the least: the poller waits for the notice, the listener for
  // the poller to take it.
  std::printf("waits per hand-over: listener %.2f, poller %.2f\n",
              static_cast<double>(listenerWaits) / samples,
              static_cast<double>(pollerWaits) / samples);
  return 0;
}
