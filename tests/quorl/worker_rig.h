#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixtures/log_capture.h"
#include "fixtures/scripted_port.h"
#include "quorl/listener.h"
#include "quorl/poller.h"
#include "support/chan.h"

namespace workertest {

using namespace std::chrono_literals;

// The sixteen poll frames as they go on the wire, in table order.
inline const std::vector<std::string> kFrames = {
    "01400000000c", "024000000048", "0141000051cc", "024100005188", "01420000a1cc", "02420000a188",
    "01430000f00c", "02430000f048", "0144000041cd", "024400004189", "01450000100d", "024500001049",
    "01460000e00d", "02460000e049", "01470000b1cd", "02470000b189",
};

// The hand-off record of frame k (as hex): 23, address, function code.
inline std::string RecordOf(std::size_t k) {
  return "17" + kFrames[k % 16].substr(0, 4);
}

// Short times so that many polls pass quickly; wide enough for loaded machines.
inline constexpr quorl::Timings kFastTimings{40ms, 20ms, 200ms};

// One test's workers on a scripted port, with their own queues and flag. The
// test plays whichever worker it does not start. Stops and joins the workers
// when it goes.
class WorkerRig {
 public:
  explicit WorkerRig(quorl::Timings timings,
                     std::chrono::nanoseconds readTimeout = std::chrono::milliseconds(2))
      : port(readTimeout), context{port, notices, hub, timings, stopSource.get_token()} {}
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

  fixtures::ScriptedPort port;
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

inline std::size_t CountLines(const std::vector<std::string>& lines, std::string_view prefix) {
  std::size_t n = 0;
  for (const std::string& line : lines)
    n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

// Waits until at least `count` lines begin with `prefix`.
inline bool WaitForLines(fixtures::LogCapture& log, std::string_view prefix, std::size_t count = 1,
                         std::chrono::milliseconds timeout = 10s) {
  return log.WaitFor([&](const auto& lines) { return CountLines(lines, prefix) >= count; },
                     timeout);
}

// The lines from the first that begins with `prefix` on.
inline std::vector<std::string> LinesFrom(const std::vector<std::string>& lines,
                                          std::string_view prefix) {
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (it->starts_with(prefix))
      return {it, lines.end()};
  }
  return {};
}

}  // namespace workertest
