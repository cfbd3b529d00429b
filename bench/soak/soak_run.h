#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/soak/figures_check.h"
#include "bench/soak/flat_check.h"
#include "bench/soak/quorl_log.h"
#include "bench/soak/schedule.h"

namespace soak {

struct RunSettings {
  Schedule schedule;
  std::uint32_t seed = 1;
  std::filesystem::path out;  // everything the run leaves is kept here
  std::string quorl;          // the programs
  std::string bussim;
  std::string report;
};

struct RunResult {
  std::string error;              // set when the run could not be carried out
  std::vector<LoggedLine> lines;  // quorl's standard error
  std::vector<SampledProcess> processes;
  Micros settledAt = 0;
  FollowerFigures figures;
  std::filesystem::path record;
};

// Runs the simulator with every fault of the schedule, quorl on its link with
// its standard error read here (kept untouched as the reference copy and
// appended to the followed log, which is copied away and emptied now and
// then), the follower on that log, and samples of both processes; stops them
// in turn and runs the one-shot report.
RunResult RunSoak(const RunSettings& settings);

}  // namespace soak
