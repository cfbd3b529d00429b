#pragma once

#include <string>
#include <vector>

#include "report/summary.h"

namespace report {

// What the log shows, in plain words, most serious first; empty when nothing
// stands out.
std::vector<std::string> Findings(const Summary& summary);

// Per device: polls actually sent (all but those never written).
std::int64_t SentPolls(const Summary& summary, std::uint8_t address);

// "12,345"
std::string Thousands(std::int64_t n);

}  // namespace report
