/*
 * Builds port settings with short-read defaults for tests and opens streams from them, recording a
 * failed open as a test failure.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "serialport/port.h"

namespace port_test {

using namespace std::chrono_literals;

inline serialport::PortConfig Config(const std::string& name, std::int32_t baud = 9600,
                                     std::chrono::nanoseconds readTimeout = 5ms) {
  return serialport::PortConfig{name, baud, readTimeout};
}

// The stream, or a failed test with the open error.
inline std::shared_ptr<serialport::PortStream> OpenOrFail(const serialport::PortConfig& config) {
  auto [stream, err] = serialport::openPortStream(config);
  // ASSERT_* needs a void function; EXPECT_* carries on, so a null stream can still reach the
  // caller, which must check it.
  EXPECT_FALSE(err) << err.Message();
  EXPECT_NE(stream, nullptr);
  return stream;
}

}  // namespace port_test
