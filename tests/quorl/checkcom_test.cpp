#include "quorl/checkcom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "quorl/cmdtable.h"
#include "quorl/globals.h"
#include "tests/common/log_capture.h"
#include "tests/common/poll_frames.h"
#include "tests/common/stalled_line.h"
#include "tests/quorl/com_ports.h"

namespace quorl {
namespace {

using fixtures::AnswerByAddress;
using support::Bytes;
using Lines = std::vector<std::string>;

// The probes to the addresses 1, 2, 5 and 4, in the order they are sent.
const Bytes kProbe1 = fixtures::ProbeFrame(0);
const Bytes kProbe2 = fixtures::ProbeFrame(1);
const Bytes kProbe5 = fixtures::ProbeFrame(2);
const Bytes kProbe4 = fixtures::ProbeFrame(3);

class CheckComTest : public ::testing::Test {
 protected:
  // Detection as start-up runs it: no port name, the baud rate of the command line.
  WorkPort Detect(std::int32_t baud = 9600) { return DetectPort({"", baud}, ports_.Opener()); }

  Lines LoggedLines() const { return fixtures::WithoutTimes(log_.Lines()); }

  fixtures::ComPorts ports_;
  fixtures::LogCapture log_;
};

TEST_F(CheckComTest, DeviceAtAddressOneOnCom1EndsDetectionAtOnce) {
  fixtures::PtyDevice& device = ports_.AddDevice("COM1", AnswerByAddress({{1, {0x01, 'O', 'K'}}}));
  fixtures::PtyDevice& other = ports_.AddDevice("COM2", AnswerByAddress({{1, {0x01, 'O', 'K'}}}));

  const WorkPort found = Detect();

  EXPECT_EQ(LoggedLines(),
            (Lines{"CheckCom:COM1:01800180=014f4b", "CheckCom:OK:&{COM1 9600 5ms}"}));
  EXPECT_EQ(device.Requests(), std::vector<Bytes>{kProbe1});
  EXPECT_EQ(ports_.Opened(), Lines{"COM1"});
  EXPECT_TRUE(other.Requests().empty());
  EXPECT_EQ(found.config.name, "COM1");

  // The accepted port stays open for the workers.
  ASSERT_NE(found.stream, nullptr);
  const serialport::IoResult written = found.stream->Write(kProbe2);
  EXPECT_FALSE(written.err) << written.err.Message();
  ASSERT_TRUE(device.WaitForRequests(2, std::chrono::seconds(10)));
  EXPECT_EQ(device.Requests().back(), kProbe2);
}

struct ProbeCase {
  const char* title;
  std::map<std::uint8_t, Bytes> replies;
  Lines lines;
  friend void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.title; }
};

class CheckComProbes : public CheckComTest, public ::testing::WithParamInterface<ProbeCase> {};

// COM1 and COM2 do not exist; the device sits behind COM3.
TEST_P(CheckComProbes, TriesEveryProbeUntilTheRightAnswer) {
  const fixtures::PtyDevice& device = ports_.AddDevice("COM3", AnswerByAddress(GetParam().replies));

  const WorkPort found = Detect();

  Lines want = GetParam().lines;
  want.push_back("CheckCom:OK:&{COM3 9600 5ms}");
  EXPECT_EQ(LoggedLines(), want);
  EXPECT_EQ(device.Requests(), (std::vector<Bytes>{kProbe1, kProbe2, kProbe5, kProbe4}));
  EXPECT_EQ(ports_.Opened(), (Lines{"COM1", "COM2", "COM3"}));
  EXPECT_NE(found.stream, nullptr);
  EXPECT_EQ(found.config.name, "COM3");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CheckComProbes,
    ::testing::Values(
        ProbeCase{"OnlyAddressFour",
                  {{4, {0x04, 'O', 'K'}}},
                  {"CheckCom:COM3:01800180=Err:SpRecvTimeout:T",
                   "CheckCom:COM3:02800170=Err:SpRecvTimeout:T",
                   "CheckCom:COM3:05800340=Err:SpRecvTimeout:T", "CheckCom:COM3:048002d0=044f4b"}},
        ProbeCase{"OtherAddressInReply",
                  {{2, {0x01, 'O', 'K'}}, {4, {0x04, 'O', 'K'}}},
                  {"CheckCom:COM3:01800180=Err:SpRecvTimeout:T", "CheckCom:COM3:02800170=014f4b",
                   "CheckCom:COM3:05800340=Err:SpRecvTimeout:T", "CheckCom:COM3:048002d0=044f4b"}},
        ProbeCase{"LowerCaseLetters",
                  {{1, {0x01, 'o', 'k'}},
                   {2, {0x02, 0x6F, 0x6B}},
                   {5, {0x05, 'O', 'k'}},
                   {4, {0x04, 'O', 'K'}}},
                  {"CheckCom:COM3:01800180=016f6b", "CheckCom:COM3:02800170=026f6b",
                   "CheckCom:COM3:05800340=054f6b", "CheckCom:COM3:048002d0=044f4b"}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(CheckComTest, SilentPortCostsFourDeadlinesAndIsClosedAgain) {
  const fixtures::PtyDevice& device = ports_.AddDevice("COM1", AnswerByAddress({}));

  const auto start = std::chrono::steady_clock::now();
  const WorkPort found = Detect();
  const auto spent = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(LoggedLines(), (Lines{"CheckCom:COM1:01800180=Err:SpRecvTimeout:T",
                                  "CheckCom:COM1:02800170=Err:SpRecvTimeout:T",
                                  "CheckCom:COM1:05800340=Err:SpRecvTimeout:T",
                                  "CheckCom:COM1:048002d0=Err:SpRecvTimeout:T"}));
  EXPECT_EQ(device.Requests(), (std::vector<Bytes>{kProbe1, kProbe2, kProbe5, kProbe4}));
  EXPECT_GE(spent, 4 * txRecvTimeout);  // each probe waits out its own deadline
  EXPECT_EQ(found.stream, nullptr);

  // Closed, so the port can be had again.
  serialport::OpenResult reopened =
      serialport::openPortStream(serialutil::GetConfig(ports_.PathOf("COM1"), 9600));
  EXPECT_FALSE(reopened.err) << reopened.err.Message();
}

// A far end that takes no bytes fails the probe under way after its time on
// the wire and a second, as a send error; what the write left is dropped, so
// the next probes go out at once and reach the far end whole.
TEST_F(CheckComTest, StalledWriteIsASendErrorAndTheNextProbesGoOut) {
  fixtures::PtyPair& pty = ports_.AddPort("COM1");
  const fixtures::StalledLine stalled(pty, fixtures::StalledLine::Fill::kOnce);

  EXPECT_EQ(Detect().stream, nullptr);

  // Four bytes at 9600 baud: 4.2 ms on the wire, and a second.
  EXPECT_EQ(LoggedLines(), (Lines{"CheckCom:COM1:01800180=Err:SpSendErr:write " + pty.SlavePath() +
                                      ": timed out after 1005 ms, the port stopped taking bytes; "
                                      "what it did not send is discarded",
                                  "CheckCom:COM1:02800170=Err:SpRecvTimeout:T",
                                  "CheckCom:COM1:05800340=Err:SpRecvTimeout:T",
                                  "CheckCom:COM1:048002d0=Err:SpRecvTimeout:T"}));
  // Behind what is left of the test's own fill, the three later probes.
  const Bytes got = pty.Read(1 << 20, std::chrono::milliseconds(500));
  const auto probes =
      std::find_if(got.begin(), got.end(), [](std::uint8_t b) { return b != 0x55; });
  Bytes want = kProbe2;
  want.insert(want.end(), kProbe5.begin(), kProbe5.end());
  want.insert(want.end(), kProbe4.begin(), kProbe4.end());
  EXPECT_EQ(Bytes(probes, got.end()), want);
}

TEST_F(CheckComTest, NoPortsMeansNoLinesAndTheLastNameTried) {
  // Behind COM15 a device would answer, but only COM1 to COM14 are candidates.
  const fixtures::PtyDevice& beyond =
      ports_.AddDevice("COM15", AnswerByAddress({{1, {1, 'O', 'K'}}}));

  const WorkPort found = Detect();

  EXPECT_EQ(log_.Lines(), Lines{});
  EXPECT_EQ(found.stream, nullptr);
  EXPECT_EQ(serialutil::FormatPortConfig(found.config), "&{COM14 9600 5ms}");
  ASSERT_EQ(ports_.Opened().size(), 14u);
  EXPECT_EQ(ports_.Opened().front(), "COM1");
  EXPECT_EQ(ports_.Opened().back(), "COM14");
  EXPECT_TRUE(beyond.Requests().empty());
}

TEST_F(CheckComTest, PortHeldElsewhereGivesOneLineAndLaterPortsAreTried) {
  ports_.AddPort("COM2");
  serialport::OpenResult holder =
      serialport::openPortStream(serialutil::GetConfig(ports_.PathOf("COM2"), 9600));
  ASSERT_FALSE(holder.err) << holder.err.Message();
  ports_.AddDevice("COM5", AnswerByAddress({{1, {0x01, 'O', 'K'}}}));

  EXPECT_NE(Detect().stream, nullptr);

  const Lines lines = LoggedLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("CheckCom:COM2:Err:")) << lines[0];
  EXPECT_GT(lines[0].size(), std::string("CheckCom:COM2:Err:").size()) << "the error's text";
  EXPECT_EQ(lines[1], "CheckCom:COM5:01800180=014f4b");
  EXPECT_EQ(lines[2], "CheckCom:OK:&{COM5 9600 5ms}");
  static_cast<void>(holder.stream->Close());
}

TEST_F(CheckComTest, AcceptedLineShowsTheBaudRateAndItsReadTimeout) {
  ports_.AddDevice("COM7", AnswerByAddress({{1, {0x01, 'O', 'K'}}}));

  EXPECT_NE(Detect(19200).stream, nullptr);

  ASSERT_FALSE(log_.Lines().empty());
  EXPECT_EQ(log_.Lines().back(), "CheckCom:OK:&{COM7 19200 3ms}");
}

// The public entry point leaves what detection found in the process-wide
// variables, on sp_com and sp_baud as the command line left them (the
// defaults: nothing in this program reads a command line).
TEST_F(CheckComTest, CheckComKeepsTheOutcomeInSpRwAndSpCfg) {
  EXPECT_FALSE(CheckCom(ports_.Opener()));
  EXPECT_EQ(sp_rw, nullptr);
  ASSERT_TRUE(sp_cfg.has_value());
  EXPECT_EQ(serialutil::FormatPortConfig(*sp_cfg), "&{COM14 9600 5ms}");

  fixtures::PtyDevice& device = ports_.AddDevice("COM4", AnswerByAddress({{1, {0x01, 'O', 'K'}}}));
  EXPECT_TRUE(CheckCom(ports_.Opener()));
  ASSERT_TRUE(sp_cfg.has_value());
  EXPECT_EQ(sp_cfg->name, "COM4");
  ASSERT_NE(sp_rw, nullptr);
  EXPECT_FALSE(sp_rw->Write(kProbe2).err);
  ASSERT_TRUE(device.WaitForRequests(2, std::chrono::seconds(10)));
  EXPECT_EQ(device.Requests().back(), kProbe2);
  serialutil::CloseSerialPort(sp_rw);  // the pseudo-terminal goes with the test
}

}  // namespace
}  // namespace quorl
