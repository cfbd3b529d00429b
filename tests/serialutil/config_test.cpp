/*
 * Checks the helpers that turn a port name and baud rate into a port configuration, print it,
 * recognise one particular open error and close a stream. The read timeout in a configuration
 * follows from the baud rate, so the duration cases also explain the timeouts expected from
 * GetConfig and in the printed text. Only the close test needs a port object, a scripted one that
 * counts its Close calls.
 */
#include "serialutil/config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/common/scripted_port.h"

namespace {

using namespace std::chrono_literals;

// At 9600 baud 44 bit periods last 4.58 ms, cut to 4, and one more gives 5 ms. The pair 44000 and
// 44001 sits on the edge of the cut: exactly 1 ms gives 2 ms, just under it gives 1 ms.
TEST(GetModbusFrameDuration, IsFortyFourBitPeriodsInWholeMsPlusOne) {
  const struct {
    std::int32_t baud;
    std::chrono::nanoseconds want;
  } cases[] = {
      {1200, 37ms},
      {2400, 19ms},
      {4800, 10ms},
      {9600, 5ms},
      {19200, 3ms},
      {38400, 2ms},
      {57600, 1ms},
      {115200, 1ms},
      {44000, 2ms},
      {44001, 1ms},
      {44, 1001ms},
      {1, 44001ms},
      // Outside the domain of the division: no crash, the shortest timeout.
      {0, 1ms},
      {-9600, 1ms},
      {INT32_MIN, 1ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serialutil::GetModbusFrameDuration(c.baud), c.want) << "baud " << c.baud;
  }
}

TEST(GetConfig, FillsNameBaudAndReadTimeout) {
  const serialport::PortConfig empty = serialutil::GetConfig("", 9600);
  EXPECT_EQ(empty.name, "");
  EXPECT_EQ(empty.baud, 9600);
  EXPECT_EQ(empty.readTimeout, std::chrono::nanoseconds(5'000'000));

  const serialport::PortConfig com3 = serialutil::GetConfig("COM3", 1200);
  EXPECT_EQ(com3.name, "COM3");
  EXPECT_EQ(com3.baud, 1200);
  EXPECT_EQ(com3.readTimeout, 37ms);
}

TEST(FormatPortConfig, PrintsRecordFieldsInOrder) {
  EXPECT_EQ(serialutil::FormatPortConfig(serialutil::GetConfig("COM3", 9600)), "&{COM3 9600 5ms}");
  EXPECT_EQ(serialutil::FormatPortConfig(serialutil::GetConfig("COM14", 44)), "&{COM14 44 1.001s}");
  EXPECT_EQ(serialutil::FormatPortConfig(serialutil::GetConfig("", 115200)), "&{ 115200 1ms}");
}

TEST(IsPortNotExistErr, MatchesOnlyTheWholeExactText) {
  const std::string exact(serialutil::errPortNotExist);
  // The length pins the text itself, since several cases below are derived from it and would
  // follow a changed one.
  ASSERT_EQ(exact.size(), 42u);
  EXPECT_TRUE(serialutil::IsPortNotExistErr(support::Error(exact)));

  const struct {
    const char* what;
    support::Error err;
  } misses[] = {
      {"with a prefix", support::Error("open COM3: " + exact)},
      {"without the full stop", support::Error(exact.substr(0, exact.size() - 1))},
      {"with a trailing line break", support::Error(exact + "\n")},
      {"in other case", support::Error("the system cannot find the file specified.")},
      {"another error", support::Error("Access is denied.")},
      {"absent error", support::Error()},
  };
  for (const auto& m : misses) {
    EXPECT_FALSE(serialutil::IsPortNotExistErr(m.err)) << m.what;
  }
}

TEST(CloseSerialPort, ClosesHeldStreamOnceAndEmptiesVariable) {
  std::shared_ptr<serialport::PortStream> absent;
  serialutil::CloseSerialPort(absent);
  EXPECT_EQ(absent, nullptr);

  auto port = std::make_shared<fixtures::ScriptedPort>();
  // A second pointer is needed because CloseSerialPort empties the variable it is given; port
  // keeps the object alive so that its calls can still be counted.
  std::shared_ptr<serialport::PortStream> held = port;
  serialutil::CloseSerialPort(held);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(port->CloseCalls(), 1);

  // Closed before: the second Close fails, which must not matter.
  held = port;
  serialutil::CloseSerialPort(held);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(port->CloseCalls(), 2);
}

}  // namespace
