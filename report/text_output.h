#pragma once

#include <string>

#include "report/summary.h"

namespace report {

// The short summary for a console: the figures, then the findings.
std::string SummaryText(const Summary& summary);

// "97.3%", or "-" when there is nothing to divide.
std::string Percent(std::int64_t part, std::int64_t whole);

}  // namespace report
