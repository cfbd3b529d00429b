#pragma once

#include <cstdint>
#include <string>

#include "serialport/device.h"
#include "serialport/posix_driver.h"
#include "support/error.h"

namespace serialport::detail {

// The first request to the driver, once the port is ours and before the
// rest of the open's round trips: at a usable rate it drops RTS, which the
// system raised at the open, so that an adapter that switches its transmitter
// by RTS lets go of the bus at once. At a rate of zero or below, which it then
// refuses, it only reads the modem lines and changes nothing. Either shows
// whether a UART is behind the node: a node without one fails every modem
// request with EIO and is a port that does not exist, whatever the rate. A
// device that refuses modem requests (a pseudo-terminal, some adapters) is
// fine.
DeviceOpenResult FirstModemRequest(int fd, const std::string& path, std::int32_t baud,
                                   const DriverCalls& driver);

// Raw bytes both ways at `baud`, 8N1, no flow control, receiver on, modem
// status ignored; then, through `driver`, RTS dropped again and DTR asserted
// (refused: fine). Drivers raise DTR and RTS when the speed leaves zero, as
// after a program that left the port at speed 0, so RTS is dropped after the
// speed is set, whatever it was before.
support::Error ApplyLineSettings(int fd, const std::string& path, std::int32_t baud,
                                 const DriverCalls& driver);

}  // namespace serialport::detail
