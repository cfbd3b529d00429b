/*
 * Runs one parameterized test over pairs of a port name and the POSIX device path it must map to.
 */
#include "serialport/device_path_posix.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char* name;
  const char* path;
};

class DevicePathTest : public testing::TestWithParam<NameCase> {};

TEST_P(DevicePathTest, MapsNameToDeviceFile) {
  EXPECT_EQ(serialport::DevicePath(GetParam().name), GetParam().path);
}

// COM numbers start at one and ttyS numbers at zero, so COM14 gives /dev/ttyS13. The twenty digits
// of the last name exceed 64 bits: it must become a plain name under /dev, not wrap round to some
// other port's number.
INSTANTIATE_TEST_SUITE_P(
    Names, DevicePathTest,
    testing::Values(NameCase{"COM1", "/dev/ttyS0"}, NameCase{"COM14", "/dev/ttyS13"},
                    NameCase{"COM100", "/dev/ttyS99"}, NameCase{"/dev/x", "/dev/x"},
                    NameCase{"/dev/serial/by-id/usb-a", "/dev/serial/by-id/usb-a"},
                    NameCase{"ttyUSB0", "/dev/ttyUSB0"}, NameCase{"", ""},
                    // Not a serial port number: an ordinary name under /dev.
                    NameCase{"COM0", "/dev/COM0"}, NameCase{"COMx", "/dev/COMx"},
                    NameCase{"COM", "/dev/COM"}, NameCase{"COM01", "/dev/COM01"},
                    NameCase{"COM1a", "/dev/COM1a"}, NameCase{"COM-1", "/dev/COM-1"},
                    NameCase{"com1", "/dev/com1"},
                    NameCase{"COM99999999999999999999", "/dev/COM99999999999999999999"}));

}  // namespace
