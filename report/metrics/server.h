#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "report/metrics/address.h"
#include "report/metrics/snapshot.h"
#include "support/error.h"

namespace report {

// What one server may take at most. A client that says nothing, or reads
// nothing, holds one thread for at most `timeout`; connections beyond
// `threads` wait in a queue of `queuedConnections`, and past that in the
// system's listen backlog of the same length.
struct MetricsServerLimits {
  int threads = 4;
  int queuedConnections = 16;
  std::chrono::milliseconds timeout{5000};  // to read a request, and to write a reply
};

class MetricsServer;

struct MetricsServerStart {
  std::unique_ptr<MetricsServer> server;  // null when `err` is set
  support::Error err;
};

// An HTTP server of the figures: GET /metrics answers the snapshot's current
// text as the exposition format's content type (503 before the first
// Publish); another method on /metrics is answered 405, another path 404. No
// request body is read and no connection is kept alive after its reply.
// Served on Linux; on Windows, Start only says that it is not.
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

  // The port it listens on.
  std::uint16_t Port() const;

  struct Impl;

 private:
  explicit MetricsServer(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> impl_;
};

}  // namespace report
