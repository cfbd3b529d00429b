#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "serialport/port.h"
#include "support/bytes.h"

namespace port_test {

// The other end of the port under test, which the contract suite plays: the
// device on the line, and the hand that pulls it out and plugs it in. A
// pseudo-terminal on POSIX; under Wine a helper on the host plays it behind a
// COM port (far_end_win32.cpp).
class FarEnd {
 public:
  virtual ~FarEnd() = default;

  // The name the port under test opens.
  virtual std::string PortName() const = 0;

  // Bytes onto the line, as the device sends them.
  virtual void Send(const support::Bytes& bytes) = 0;

  // What the port wrote: waits up to `timeout` for `want` bytes.
  virtual support::Bytes Receive(std::size_t want, std::chrono::milliseconds timeout) = 0;

  // Waits until the port's input queue holds `count` bytes: bytes sent show
  // there a moment later, and leave it as the port reads them. False when
  // `timeout` passed first.
  virtual bool WaitInputQueue(std::size_t count, std::chrono::milliseconds timeout) = 0;

  // The device is pulled out: the far end closes and the name goes.
  virtual void Unplug() = 0;

  // A new device behind the same name.
  virtual void Plug() = 0;
};

// The platform's far end, plugged in; empty (with `why` set) where there is none.
std::unique_ptr<FarEnd> MakeFarEnd(std::string& why);

// Opens the port as another program that keeps no lock files would: only the
// device's own exclusive use keeps it off.
serialport::OpenResult OpenAsProgramWithoutLockFiles(const serialport::PortConfig& config);

}  // namespace port_test
