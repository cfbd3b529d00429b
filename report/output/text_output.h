#pragma once

#include <string>

#include "report/summary/summary.h"

namespace report {

// The short summary for a console: the figures, then the findings.
std::string SummaryText(const Summary& summary);

}  // namespace report
