#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "report/prometheus/address.h"
#include "report/prometheus/snapshot.h"
#include "support/error.h"

namespace report {

// What one server may take at most. A client that sends its request slowly
// or reads its reply slowly holds one thread for at most `timeout` in all:
// bytes that trickle in do not extend it. Connections beyond `threads` wait
// in a queue of `queuedConnections`, and past that in the system's listen
// backlog of the same length. The threads are more than a handful of stalled
// clients take, so that a scrape is answered at once beside them, and each
// costs little while it waits (a stack the system gives on use, and the
// request buffer).
struct MetricsServerLimits {
  int threads = 64;
  int queuedConnections = 64;
  std::chrono::milliseconds timeout{2000};  // to read a request, and to write a reply
};

class MetricsServer;

struct MetricsServerStart {
  std::unique_ptr<MetricsServer> server;  // null when `err` is set
  support::Error err;
};

// An HTTP server of the figures: GET /metrics answers the snapshot's current
// text as the exposition format's content type (503 before the first
// Publish), and HEAD /metrics the same head without the text. The path is
// compared exactly, after the library has decoded it and taken off its
// query: another path is answered 404, another method on /metrics 405. A
// request line in absolute form (GET http://HOST:PORT/metrics) is answered
// when it names this server's port. No request body is read and no
// connection is kept alive after its reply. Served on Linux; on Windows,
// Start only says that it is not.
class MetricsServer {
 public:
  // Listens on `address` (port 0: one the system picks, for tests). The
  // snapshot must outlive the server.
  static MetricsServerStart Start(const MetricsAddress& address, const MetricsSnapshot& snapshot,
                                  const MetricsServerLimits& limits = {});

  // Stops listening and waits for the requests under way, each bounded by
  // the timeout. It can take up to 2 s more: the library's accepting thread
  // looks for the stop that often.
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Whether an IPv6 address can be served: Debian's library is built
  // without, and Start refuses one, before binding anything.
  static bool ServesIpv6();

  // The port it listens on.
  std::uint16_t Port() const;

  struct Impl;

 private:
  explicit MetricsServer(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace report
