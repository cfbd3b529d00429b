#pragma once

#include <string>
#include <vector>

#include "bench/soak/check_row.h"

namespace soak {

// The rows as a Markdown table, ready for docs/RELIABILITY.md, then each
// failure under its check's name.
std::string SoakTable(const std::vector<CheckRow>& rows);

}  // namespace soak
