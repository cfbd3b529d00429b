#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/prometheus/exposition.h"
#include "report/summary/summary.h"

namespace report {

// The follower's figures as Prometheus reads them. Every figure is read from
// the summary here and nowhere else. Every series carries bus="NAME", so that
// two followers on one machine never write the same series. The counters are
// there from the start, at 0, for every command of quorl's table and every
// outcome, and for no other command; a time not known yet is left out.
class MetricFigures {
 public:
  explicit MetricFigures(std::string bus) : bus_(std::move(bus)) {}

  // The log's local times become Unix seconds in this process's zone; a time
  // never goes back from one call to the next, whatever the log's clock did.
  std::vector<MetricFamily> Families(const Summary& summary);

 private:
  // `t` as Unix seconds, or the latest given for `kept` if that is later.
  static std::int64_t NeverBack(std::optional<std::int64_t>& kept, LogTime t);

  std::string bus_;
  std::optional<std::int64_t> lastLine_;
  std::map<std::uint8_t, std::optional<std::int64_t>> lastAnswer_;
};

}  // namespace report
