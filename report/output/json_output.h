#pragma once

#include <string>

#include "report/summary/summary.h"

namespace report {

// The summary as JSON, with the names the report's users script against.
std::string SummaryJson(const Summary& summary);

}  // namespace report
