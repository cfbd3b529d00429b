#include "quorl/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorl/command_line.h"
#include "quorl/globals.h"
#include "tests/common/log_capture.h"
#include "tests/common/poll_frames.h"
#include "tests/quorl/com_ports.h"

namespace quorl {
namespace {

using support::Bytes;
using Lines = std::vector<std::string>;

class OpenWorkPortTest : public ::testing::Test {
 protected:
  void SetUp() override { fixtures::ResetProcessGlobals(); }
  void TearDown() override { fixtures::ResetProcessGlobals(); }

  // Reads the command line as the program does.
  void CommandLine(std::vector<const char*> args) {
    args.insert(args.begin(), "quorl");
    ASSERT_EQ(ReadCommandLine(static_cast<int>(args.size()), args.data()).status,
              OptionStatus::kRead);
  }

  fixtures::ComPorts ports_;
  fixtures::LogCapture log_;
};

TEST_F(OpenWorkPortTest, NamedPortIsOpenedWithoutDetection) {
  fixtures::PtyPair& pty = ports_.AddPort("COM1");
  CommandLine({"-com", pty.SlavePath().c_str(), "-baud", "19200"});

  EXPECT_TRUE(OpenWorkPort(serialport::openPortStream));

  EXPECT_EQ(log_.Lines(), Lines{"OpenCom:OK:&{" + pty.SlavePath() + " 19200 3ms}"});
  ASSERT_NE(sp_rw, nullptr);
  const Bytes frame = fixtures::PollFrame(0);
  EXPECT_FALSE(sp_rw->Write(frame).err);
  EXPECT_EQ(pty.Read(frame.size(), std::chrono::seconds(5)), frame);  // nothing else was sent
}

TEST_F(OpenWorkPortTest, NamedPortGoesToTheOpenerUnchanged) {
  const fixtures::PtyDevice& device =
      ports_.AddDevice("COM3", fixtures::AnswerByAddress({{1, {0x01, 'O', 'K'}}}));
  CommandLine({"-com=COM3"});

  EXPECT_TRUE(OpenWorkPort(ports_.Opener()));

  EXPECT_EQ(ports_.Opened(), Lines{"COM3"});
  EXPECT_EQ(log_.Lines(), Lines{"OpenCom:OK:&{COM3 9600 5ms}"});
  EXPECT_TRUE(device.Requests().empty());  // no probes on a named port
}

TEST_F(OpenWorkPortTest, MissingNamedPortIsLoggedAndRefused) {
  CommandLine({"-com", fixtures::kMissingPortPath});

  EXPECT_FALSE(OpenWorkPort(serialport::openPortStream));

  EXPECT_EQ(log_.Lines(), Lines{std::string("OpenCom:") + fixtures::kMissingPortPath +
                                ":Err:The system cannot find the file specified."});
  EXPECT_EQ(sp_rw, nullptr);
}

TEST_F(OpenWorkPortTest, NamedPortHeldElsewhereIsLoggedAndRefused) {
  const std::string path = ports_.AddPort("COM1").SlavePath();
  serialport::OpenResult holder = serialport::openPortStream(serialutil::GetConfig(path, 9600));
  ASSERT_FALSE(holder.err) << holder.err.Message();
  CommandLine({"-com", path.c_str()});

  EXPECT_FALSE(OpenWorkPort(serialport::openPortStream));

  const Lines lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("OpenCom:" + path + ":Err:")) << lines[0];
  EXPECT_EQ(sp_rw, nullptr);
  static_cast<void>(holder.stream->Close());
}

TEST_F(OpenWorkPortTest, EmptyPortNameRunsDetection) {
  ports_.AddDevice("COM2", fixtures::AnswerByAddress({{1, {0x01, 'O', 'K'}}}));
  CommandLine({"-com", "", "-baud", "0x4B00"});

  EXPECT_TRUE(OpenWorkPort(ports_.Opener()));

  EXPECT_EQ(log_.Lines(),
            (Lines{"CheckCom:COM2:01800180=014f4b", "CheckCom:OK:&{COM2 19200 3ms}"}));
  EXPECT_NE(sp_rw, nullptr);
}

TEST_F(OpenWorkPortTest, DetectionWithoutAnswerEndsInNotFound) {
  CommandLine({});

  EXPECT_FALSE(OpenWorkPort(ports_.Opener()));

  EXPECT_EQ(log_.Lines(), Lines{"CheckCom:NotFound"});
  EXPECT_EQ(ports_.Opened().size(), 14u);
  EXPECT_EQ(sp_rw, nullptr);
}

// The command line lets such a rate through; each port that exists refuses it
// at its open, and the ports that do not exist are passed over as ever.
TEST_F(OpenWorkPortTest, RateOfZeroOrBelowIsRefusedByEveryPortThatExists) {
  for (const char* baud : {"0", "-9600"}) {
    fixtures::ComPorts ports;
    const fixtures::PtyDevice& device =
        ports.AddDevice("COM2", fixtures::AnswerByAddress({{1, {0x01, 'O', 'K'}}}));
    ports.AddPort("COM9");
    CommandLine({"-baud", baud});
    const std::size_t earlier = log_.Lines().size();

    EXPECT_FALSE(OpenWorkPort(ports.Opener())) << baud;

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
    EXPECT_EQ(sp_rw, nullptr);
  }
}

TEST_F(OpenWorkPortTest, NamedPortRefusesARateOfZero) {
  const fixtures::PtyDevice& device =
      ports_.AddDevice("COM3", fixtures::AnswerByAddress({{1, {0x01, 'O', 'K'}}}));
  CommandLine({"-com", "COM3", "-baud", "0"});

  EXPECT_FALSE(OpenWorkPort(ports_.Opener()));

  const Lines lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("OpenCom:COM3:Err:")) << lines[0];
  EXPECT_NE(lines[0].find("invalid baud rate 0"), std::string::npos) << lines[0];
  EXPECT_TRUE(device.Requests().empty());
  EXPECT_EQ(sp_rw, nullptr);
}

}  // namespace
}  // namespace quorl
