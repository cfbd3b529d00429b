#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "serialport/port.h"
#include "support/error.h"

namespace serialutil {

using serialport::PortConfig;
using serialport::PortStream;

// The length of 44 bit periods in whole ms, plus one: (44000 / baud + 1) ms.
// A rate of 0 or below gives 1 ms rather than dividing by zero.
std::chrono::nanoseconds GetModbusFrameDuration(std::int32_t baud);

PortConfig GetConfig(std::string com, std::int32_t baud);

// The record's default printed form: &{COM3 9600 5ms}.
std::string FormatPortConfig(const PortConfig& config);

inline constexpr std::string_view errPortNotExist = serialport::kPortNotExistText;

// True exactly when the whole message text equals errPortNotExist.
bool IsPortNotExistErr(const support::Error& err);

// Closes the stream the variable holds, ignoring the result, and leaves it empty.
void CloseSerialPort(std::shared_ptr<PortStream>& spconn);

}  // namespace serialutil
