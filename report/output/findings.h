#pragma once

#include <string>
#include <vector>

#include "report/summary/summary.h"

namespace report {

// What the log shows, in plain words, most serious first; empty when nothing
// stands out.
std::vector<std::string> Findings(const Summary& summary);

}  // namespace report
