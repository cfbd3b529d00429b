#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "serialport/port.h"
#include "support/error.h"

// What a platform gives the stream: one opened device at a time. The stream
// (port_stream.cpp) keeps the contract of port.h on top of it.
namespace serialport::detail {

// How one transfer on a device ended.
enum class Ending {
  kDone,    // the buffer is full, the read timeout passed, or all bytes went out
  kFailed,  // the system reported an error; the device is still there
  kGone,    // the device went away (unplugged, hung up, removed)
  kWoken,   // Wake ended it, or it began after Wake
};

struct Transfer {
  std::size_t count = 0;  // bytes moved before it ended, whatever the ending
  Ending ending = Ending::kDone;
  support::Error err;  // for kFailed and kGone
};

// One opened device: exclusive use taken, line settings and read timeout
// applied. One Read and one Write may run at once on two threads; the stream
// never runs two of one direction at once. Destroying it releases it.
class Device {
 public:
  virtual ~Device() = default;

  // Reads until the buffer is full or `deadline` has passed: one read timeout
  // after the stream's call began, whose clock reading serves both. A
  // platform whose driver times each read itself from the same read timeout
  // may go by that.
  virtual Transfer Read(std::span<std::uint8_t> buffer,
                        std::chrono::steady_clock::time_point deadline) = 0;

  // Writes all of `bytes` within `limit` from now. A write still under way
  // then fails (kFailed, with WriteTimedOut's error) and the driver drops what
  // it holds of it.
  virtual Transfer Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit) = 0;

  // Ends the transfers under way, and every later one, with kWoken. Safe to
  // call from any thread at any time.
  virtual void Wake() = 0;

  // Gives up exclusive use and closes the device; the error of closing it.
  virtual support::Error Release() = 0;
};

// What keeps other programs off the port besides the device's own exclusive
// use (on POSIX, the lock file the terminal programs honour). The stream holds
// it from before its first open until Close, while its device is away too, so
// that no program that honours it takes the port meanwhile. Destroying it
// gives it up.
class PortClaim {
 public:
  virtual ~PortClaim() = default;
};

struct DeviceOpenResult {
  std::unique_ptr<Device> device;  // empty on failure
  support::Error err;
  // No device has the name (PortMissing). Code tells a missing port by this,
  // never by the text: the system's words differ between languages and
  // implementations, and the text is there for people.
  bool missing = false;
};

// Opens the device `config` names (the platform's own source).
DeviceOpenResult OpenDevice(const PortConfig& config);

// The device name the platform opens for a port name, as error texts show it.
std::string SystemDeviceName(std::string_view portName);

using DeviceOpener = std::function<DeviceOpenResult(const PortConfig&)>;

}  // namespace serialport::detail
