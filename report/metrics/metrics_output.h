#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "report/follow/live_output.h"
#include "report/metrics/figures.h"
#include "report/prometheus/address.h"
#include "report/prometheus/server.h"
#include "report/prometheus/snapshot.h"
#include "support/error.h"

namespace report {

// Where the follower gives its figures to Prometheus.
struct MetricsTargets {
  std::optional<MetricsAddress> address;  // --metrics: served over HTTP
  std::optional<std::string> file;        // --metrics-file: written for a textfile collector
  std::string bus;                        // the bus label of every series
};

// The figures served and written about once a second.
class MetricsOutput : public LiveOutput {
 public:
  static constexpr std::chrono::seconds kPeriod{1};

  // Writes the figures of a log not read yet (every counter at 0), so that
  // the first scrape already has them, then starts serving. Null, with the
  // reason in `error`, when the file cannot be written (a link, a device or
  // another file that is not regular at its name, among others) or the
  // server not started. Failures of later writes go to `err`, once until one
  // succeeds; the figures are served meanwhile all the same.
  static std::unique_ptr<MetricsOutput> Start(const MetricsTargets& targets, std::FILE* err,
                                              support::Error* error);

  Clock::time_point NextUpdate() const override { return next_; }
  void Update(const Summary& summary, Clock::time_point now) override;
  void Finish(const Summary& summary) override { Update(summary, Clock::now()); }

 private:
  MetricsOutput(const MetricsTargets& targets, std::FILE* err)
      : file_(targets.file), figures_(targets.bus), err_(err) {}
  // Serves the figures, and writes them when there is a file: its error.
  support::Error Publish(const Summary& summary);

  std::optional<std::string> file_;
  MetricFigures figures_;
  std::FILE* err_;
  MetricsSnapshot snapshot_;
  std::unique_ptr<MetricsServer> server_;  // after the snapshot: stopped before it goes
  Clock::time_point next_ = Clock::time_point::min();
  bool failing_ = false;
};

}  // namespace report
