#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"

namespace serialport {

// The description of a port to open.
struct PortConfig {
  std::string name;                        // as the platform knows it, such as COM3
  std::int32_t baud = 0;                   // bits per second
  std::chrono::nanoseconds readTimeout{};  // time limit of one Read
};

// Count of bytes moved, beside an error value.
struct IoResult {
  std::size_t count = 0;
  support::Error err;
};

// An open serial port. One Read and one Write may run at the same time on
// different threads; two Reads (or two Writes) are serialised.
class PortStream {
 public:
  virtual ~PortStream() = default;

  // Releases the device; a second Close releases nothing and returns an error.
  virtual support::Error Close() = 0;

  // Returns as soon as `buffer` is full, or once the read timeout has passed
  // since the call began, with what arrived by then. A count of 0 with no error
  // means a quiet line, never end of stream.
  virtual IoResult Read(std::span<std::uint8_t> buffer) = 0;

  // Sends all of `bytes`; no time limit.
  virtual IoResult Write(std::span<const std::uint8_t> bytes) = 0;
};

// The error text of a port that does not exist, whatever the platform's own words.
inline constexpr std::string_view kPortNotExistText = "The system cannot find the file specified.";

struct OpenResult {
  std::shared_ptr<PortStream> stream;  // empty on failure
  support::Error err;
};

// Opens an existing port with exclusive access, 8N1 raw at `config.baud`, DTR
// on, RTS off, no flow control.
OpenResult openPortStream(const PortConfig& config);

}  // namespace serialport
