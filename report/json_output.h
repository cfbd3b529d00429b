#pragma once

#include <string>

#include "report/summary.h"

namespace report {

// The summary as JSON, with the names the report's users script against.
std::string SummaryJson(const Summary& summary);

// The command as its four hex digits: "0140".
std::string CommandText(std::uint8_t address, std::uint8_t function);

}  // namespace report
