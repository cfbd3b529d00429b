// Debian's HTTP libraries are Linux builds only: the Windows build cannot
// serve, and says so. The textfile of MetricsFile serves windows_exporter.
#include "report/prometheus/server.h"

namespace report {

struct MetricsServer::Impl {};

MetricsServer::MetricsServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MetricsServer::~MetricsServer() = default;

MetricsServerStart MetricsServer::Start(const MetricsAddress&, const MetricsSnapshot&,
                                        const MetricsServerLimits&) {
  return {nullptr, support::Error("--metrics is served on Linux only; on Windows, write the "
                                  "figures with --metrics-file for windows_exporter's textfile "
                                  "collector")};
}

bool MetricsServer::ServesIpv6() {
  return false;
}

std::uint16_t MetricsServer::Port() const {
  return 0;
}

}  // namespace report
