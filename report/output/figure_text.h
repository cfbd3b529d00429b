#pragma once

#include <cstdint>
#include <string>

namespace report {

// How the outputs write a figure; each output takes them from here.

// "12,345"
std::string Thousands(std::int64_t n);

// "97.3%", or "-" when there is nothing to divide.
std::string Percent(std::int64_t part, std::int64_t whole);

// The command as its four hex digits: "0140".
std::string CommandText(std::uint8_t address, std::uint8_t function);

}  // namespace report
