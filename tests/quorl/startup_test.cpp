/*
 * Takes command-line arguments through to an opened work port and checks the result by the
 * returned stream, the log lines and, where a device is attached, what reached it. A non-empty
 * -com name goes straight to the opener and is logged under "OpenCom:"; an empty or absent one
 * starts detection over the COM names, logged under "CheckCom:". A null stream means that no port
 * was opened. Tests that use a pseudo-terminal's path pass the real opener, while those that use
 * COM names pass the opener of ComPorts, which also records the names asked for. The last test
 * goes on to watch an opened port through the loss and return of its device.
 */
#include "quorl/startup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorl/command_line.h"
#include "tests/common/argv.h"
#include "tests/common/linked_pty.h"
#include "tests/common/log_capture.h"
#include "tests/common/poll_frames.h"
#include "tests/quorl/com_ports.h"

namespace quorl {
namespace {

using support::Bytes;
using Lines = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so the ports and the captured log start empty
// every time.
class OpenWorkPortTest : public ::testing::Test {
 protected:
  // The options as the program reads them from its command line.
  static PortOptions CommandLine(std::vector<std::string> args) {
    // The program's name takes the place of argv[0], so tests list only the options.
    args.insert(args.begin(), "quorl");
    fixtures::Argv argv(std::move(args));
    const CommandLineRead commandLine = ReadCommandLine(argv.argc(), argv.argv());
    // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value;
    // refused arguments fail the test but it runs on.
    EXPECT_EQ(commandLine.read.status, OptionStatus::kRead);
    return commandLine.options;
  }

  fixtures::ComPorts ports_;
  fixtures::LogCapture log_;
};

TEST_F(OpenWorkPortTest, NamedPortIsOpenedWithoutDetection) {
  fixtures::PtyPair& pty = ports_.AddPort("COM1");
  const PortOptions options = CommandLine({"-com", pty.SlavePath(), "-baud", "19200"});

  const WorkPort port = OpenWorkPort(options, serialport::openPortStream);

  EXPECT_EQ(log_.Lines(), Lines{"OpenCom:OK:&{" + pty.SlavePath() + " 19200 3ms}"});
  ASSERT_NE(port.stream, nullptr);
  const Bytes frame = fixtures::PollFrame(0);
  EXPECT_FALSE(port.stream->Write(frame).err);
  // Bytes sent while opening would be first in line and push the frame out of this read of its 6
  // bytes.
  EXPECT_EQ(pty.Read(frame.size(), std::chrono::seconds(5)), frame);  // nothing else was sent
}

TEST_F(OpenWorkPortTest, NamedPortGoesToTheOpenerUnchanged) {
  const fixtures::PtyDevice& device =
      ports_.AddDevice("COM3", fixtures::AnswerByAddress({{1, {0x01, 'O', 'K'}}}));
  // The name is joined to the option with "=" here; the other tests pass it as a separate
  // argument.
  const PortOptions options = CommandLine({"-com=COM3"});

  const WorkPort port = OpenWorkPort(options, ports_.Opener());
  EXPECT_NE(port.stream, nullptr);

  EXPECT_EQ(ports_.Opened(), Lines{"COM3"});
  EXPECT_EQ(log_.Lines(), Lines{"OpenCom:OK:&{COM3 9600 5ms}"});
  EXPECT_TRUE(device.Requests().empty());  // no probes on a named port
}

TEST_F(OpenWorkPortTest, MissingNamedPortIsLoggedAndRefused) {
  const PortOptions options = CommandLine({"-com", fixtures::kMissingPortPath});

  const WorkPort port = OpenWorkPort(options, serialport::openPortStream);
  EXPECT_EQ(port.stream, nullptr);

  EXPECT_EQ(log_.Lines(), Lines{std::string("OpenCom:") + fixtures::kMissingPortPath +
                                ":Err:The system cannot find the file specified."});
}

TEST_F(OpenWorkPortTest, NamedPortHeldElsewhereIsLoggedAndRefused) {
  const std::string path = ports_.AddPort("COM1").SlavePath();
  serialport::OpenResult holder = serialport::openPortStream(serialutil::GetConfig(path, 9600));
  // Without a first holder the second open could succeed, or fail for another reason, and the test
  // would prove nothing.
  ASSERT_FALSE(holder.err) << holder.err.Message();
  const PortOptions options = CommandLine({"-com", path});

  const WorkPort port = OpenWorkPort(options, serialport::openPortStream);
  EXPECT_EQ(port.stream, nullptr);

  const Lines lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("OpenCom:" + path + ":Err:")) << lines[0];
  static_cast<void>(holder.stream->Close());
}

TEST_F(OpenWorkPortTest, EmptyPortNameRunsDetection) {
  ports_.AddDevice("COM2", fixtures::AnswerByAddress({{1, {0x01, 'O', 'K'}}}));
  // 0x4B00 is 19200, so the rate may be given in hex; the log shows it in decimal.
  const PortOptions options = CommandLine({"-com", "", "-baud", "0x4B00"});

  const WorkPort port = OpenWorkPort(options, ports_.Opener());
  EXPECT_NE(port.stream, nullptr);

  // The bytes after "=" are the device's answer in hex: 01, then 4f 4b for "OK".
  EXPECT_EQ(log_.Lines(),
            (Lines{"CheckCom:COM2:01800180=014f4b", "CheckCom:OK:&{COM2 19200 3ms}"}));
}

TEST_F(OpenWorkPortTest, DetectionWithoutAnswerEndsInNotFound) {
  const PortOptions options = CommandLine({});

  const WorkPort port = OpenWorkPort(options, ports_.Opener());
  EXPECT_EQ(port.stream, nullptr);

  EXPECT_EQ(log_.Lines(), Lines{"CheckCom:NotFound"});
  // No port was added, so these are 14 failed attempts; the single log line shows that a missing
  // port is passed over silently.
  EXPECT_EQ(ports_.Opened().size(), 14u);
}

// The command line lets such a rate through; each port that exists refuses it
// at its open, and the ports that do not exist are passed over as ever.
TEST_F(OpenWorkPortTest, RateOfZeroOrBelowIsRefusedByEveryPortThatExists) {
  for (const char* baud : {"0", "-9600"}) {
    // Each rate gets its own ports, but the log is shared, so the lines of the earlier rate are
    // cut off below.
    fixtures::ComPorts ports;
    const fixtures::PtyDevice& device =
        ports.AddDevice("COM2", fixtures::AnswerByAddress({{1, {0x01, 'O', 'K'}}}));
    // A second port shows that the refusal at COM2 does not end the search.
    ports.AddPort("COM9");
    const PortOptions options = CommandLine({"-baud", baud});
    const std::size_t earlier = log_.Lines().size();

    const WorkPort port = OpenWorkPort(options, ports.Opener());
    EXPECT_EQ(port.stream, nullptr) << baud;

    const Lines all = log_.Lines();
    const Lines lines(all.begin() + static_cast<std::ptrdiff_t>(earlier), all.end());
    ASSERT_EQ(lines.size(), 3u) << baud;
    const std::string refusal = std::string("invalid baud rate ") + baud;
    EXPECT_TRUE(lines[0].starts_with("CheckCom:COM2:Err:")) << lines[0];
    EXPECT_NE(lines[0].find(refusal), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("CheckCom:COM9:Err:")) << lines[1];
    EXPECT_NE(lines[1].find(refusal), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "CheckCom:NotFound");
    EXPECT_TRUE(device.Requests().empty());
  }
}

TEST_F(OpenWorkPortTest, NamedPortRefusesARateOfZero) {
  const fixtures::PtyDevice& device =
      ports_.AddDevice("COM3", fixtures::AnswerByAddress({{1, {0x01, 'O', 'K'}}}));
  const PortOptions options = CommandLine({"-com", "COM3", "-baud", "0"});

  const WorkPort port = OpenWorkPort(options, ports_.Opener());
  EXPECT_EQ(port.stream, nullptr);

  const Lines lines = log_.Lines();
  // A single line shows that a refused named port does not fall back to detection, which would log
  // "CheckCom:" lines.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("OpenCom:COM3:Err:")) << lines[0];
  EXPECT_NE(lines[0].find("invalid baud rate 0"), std::string::npos) << lines[0];
  EXPECT_TRUE(device.Requests().empty());
}

// Both ways to the work port, a named one and a detected one: the log tells
// when its device goes, with the error, and when it is back, with the record
// it was opened with.
TEST_F(OpenWorkPortTest, WatchedPortLogsItsDeviceGoingAndComingBack) {
  struct Case {
    const char* how;
    bool detected;  // else named on the command line
  };
  for (const Case& c : {Case{"named", false}, Case{"detected", true}}) {
    fixtures::LinkedPty device;
    // For detection COM4 stands for the link, and its device says OK.
    fixtures::ComPorts ports;
    ports.AddAlias("COM4", device.Path());
    // Optional, so that the device's answering can be ended before the scope is left.
    std::optional<fixtures::PtyDevice> answering;
    answering.emplace(device.Plugged().MasterFd(), 4,
                      fixtures::AnswerByAddress({{1, {0x01, 'O', 'K'}}}));
    fixtures::LogCapture log;
    const WorkPort port =
        c.detected ? OpenWorkPort(CommandLine({}), ports.Opener())
                   : OpenWorkPort(CommandLine({"-com", device.Path()}), serialport::openPortStream);
    ASSERT_NE(port.stream, nullptr) << c.how;
    // Answering is needed only for detection; it runs on the plugged terminal's master descriptor,
    // so it ends before the unplugging.
    answering.reset();
    WatchWorkPort(port, std::chrono::milliseconds(1));

    device.Unplug();
    Bytes buffer(8);
    // The loss shows up as a failing read, whose message must be the one logged.
    const serialport::IoResult gone = port.stream->Read(buffer);
    ASSERT_TRUE(gone.err) << c.how;
    device.Plug();
    // Further reads bring the port back, so their results are ignored. The count bounds the loop:
    // if the port never returns, the comparison below fails instead of the test hanging.
    for (int k = 0; k < 2000 && fixtures::CountLines(log.Lines(), "OpenCom:Back:") == 0; ++k)
      port.stream->Read(buffer);

    const std::string record = "&{" + port.config.name + " 9600 5ms}";
    const Lines lines = log.Lines();
    ASSERT_GE(lines.size(), 2u) << c.how;
    // Only the last two lines are compared, because opening logs one line for a named port but a
    // probe and a result for a detected one.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (Lines{"OpenCom:Lost:" + gone.err.Message(), "OpenCom:Back:" + record}))
        << c.how;
    static_cast<void>(port.stream->Close());
  }
}

}  // namespace
}  // namespace quorl
