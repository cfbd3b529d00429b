#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "quorl/listener.h"
#include "quorl/poller.h"
#include "quorl/timings.h"
#include "serialport/port.h"
#include "support/chan.h"

namespace fixtures {

// Short times so that many polls pass quickly; wide enough for loaded machines.
inline constexpr quorl::Timings kFastTimings{
    std::chrono::milliseconds(40), std::chrono::milliseconds(20), std::chrono::milliseconds(200)};

// One test's workers on a port of the test's choosing (a scripted port, a
// random bus), with their own queues and flag. The test plays whichever worker
// it does not start. Stops and joins the workers when it goes; the port must
// outlive it.
class WorkerRig {
 public:
  WorkerRig(serialport::PortStream& port, quorl::Timings timings)
      : context{port, notices, hub, timings, stopSource.get_token()} {}
  ~WorkerRig() { Stop(); }
  WorkerRig(const WorkerRig&) = delete;
  WorkerRig& operator=(const WorkerRig&) = delete;

  void StartListener() {
    threads_.emplace_back([this] { quorl::RunFR_0quorl_readonly(ch, bp, context); });
  }
  void StartPoller() {
    threads_.emplace_back([this] { quorl::RunFR_0quorl_sendonly(ch, bp, context); });
  }

  // Ends the workers: the stop request ends their loops, closing the queues
  // ends any wait on them.
  void Stop() {
    stopSource.request_stop();
    ch.Close();
    notices.Close();
    threads_.clear();
  }

  std::shared_ptr<support::Hub> hub = std::make_shared<support::Hub>();
  support::Chan<support::Bytes> ch{hub, 0};
  support::Chan<std::string> notices{hub, 0};
  std::atomic<bool> bp{false};
  std::stop_source stopSource;
  const quorl::WorkerContext context;

 private:
  std::vector<std::jthread> threads_;
};

// Takes an item, waiting at most `timeout`.
template <class T>
std::optional<T> RecvWithin(support::Chan<T>& chan, std::chrono::milliseconds timeout) {
  std::optional<T> got;
  support::Select(chan.hub())
      .Recv(chan, [&](T item) { got = std::move(item); })
      .At(std::chrono::steady_clock::now() + timeout, [] {})
      .Wait();
  return got;
}

// Hands `item` over, waiting at most `timeout`; whether it was taken.
template <class T>
bool SendWithin(support::Chan<T>& chan, T item, std::chrono::milliseconds timeout) {
  bool sent = false;
  support::Select(chan.hub())
      .Send(chan, std::move(item), [&] { sent = true; })
      .At(std::chrono::steady_clock::now() + timeout, [] {})
      .Wait();
  return sent;
}

}  // namespace fixtures
