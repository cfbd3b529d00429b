#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/prometheus/exposition.h"
#include "report/summary/summary.h"
#include "support/local_time.h"

namespace report {

// The follower's figures as Prometheus reads them. Every figure is read from
// the summary here and nowhere else. Every series carries bus="NAME", so that
// two followers on one machine never write the same series. The counters are
// there from the start, at 0, for every command of quorl's table and every
// outcome, and for no other command; a time not known yet is left out.
class MetricFigures {
 public:
  // The instant at which the local wall clock read a time: by default this
  // process's zone, as the C library has it (support::InstantOfLocal).
  using InstantOfLocal = std::chrono::sys_seconds (*)(std::chrono::sys_seconds civil);

  explicit MetricFigures(std::string bus, InstantOfLocal instantOf = support::InstantOfLocal)
      : bus_(std::move(bus)), instantOf_(instantOf) {}

  // The log's local times become Unix seconds by `instantOf`; a time never
  // goes back from one call to the next, whatever the log's clock did.
  std::vector<MetricFamily> Families(const Summary& summary);

 private:
  // `t` as Unix seconds, or the latest given for `kept` if that is later.
  std::int64_t NeverBack(std::optional<std::int64_t>& kept, LogTime t) const;

  std::string bus_;
  InstantOfLocal instantOf_;
  std::optional<std::int64_t> lastLine_;
  std::map<std::uint8_t, std::optional<std::int64_t>> lastAnswer_;
};

}  // namespace report
