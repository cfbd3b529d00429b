#pragma once

#include <cstdint>
#include <string>

#include "report/summary/summary.h"

namespace report {

// The forms the summary is printed in. A new one is its value here, its case
// in SummaryIn and the option that picks it (command_line.cpp, with its line
// of the usage text).
enum class OutputFormat : std::uint8_t {
  kText,  // the default: for people
  kJson,  // --json: for scripts
};

// The summary printed in `format`.
std::string SummaryIn(OutputFormat format, const Summary& summary);

}  // namespace report
