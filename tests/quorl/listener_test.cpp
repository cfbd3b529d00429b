#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/hex.h"
#include "tests/common/bytes.h"
#include "tests/common/log_capture.h"
#include "tests/common/poll_frames.h"
#include "tests/common/scripted_port.h"
#include "tests/common/worker_rig.h"

namespace {

using namespace fixtures;
using namespace std::chrono_literals;

using support::Bytes;
using support::HexEncode;

const std::regex kFindNotice(R"(ct\.find@\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))");

struct ReplyCase {
  const char* name;
  Bytes record;
  Bytes reply;                     // what the line brings after the hand-over
  std::vector<std::string> lines;  // what the listener logs for it
};

// The test plays the poller: it hands over each record, then puts the reply on
// the line. The next hand-over is taken only once the reply pass has ended.
TEST(Listener, ReplyPassCollectsWhatTheRecordAsksForAndTestsNothing) {
  const Bytes foreignFrame = PollFrame(6);  // 0x43 for address 1
  const std::vector<ReplyCase> cases = {
      {"FullReply",
       {0x17, 0x01, 0x40},
       Sequence(0, 23),
       {"Rc:Cmd: 170140", "Rc:O:0140=" + HexEncode(Sequence(0, 23))}},
      {"PartialReply",
       {0x17, 0x02, 0x41},
       Sequence(0, 10),
       {"Rc:Cmd: 170241", "Rc:O:0241=" + HexEncode(Sequence(0, 10))}},
      {"NoReply", {0x17, 0x01, 0x47}, {}, {"Rc:Cmd: 170147"}},
      // Another master's command, collected as reply bytes: logged, not detected.
      {"ForeignCommandAsReply",
       {0x17, 0x02, 0x40},
       foreignFrame,
       {"Rc:Cmd: 170240", "Rc:O:0240=01430000f00c"}},
      // The tail beyond the asked length is met by the next listening pass.
      {"LongerReply",
       {0x17, 0x01, 0x40},
       Sequence(0, 30),
       {"Rc:Cmd: 170140", "Rc:O:0140=" + HexEncode(Sequence(0, 23)),
        "Rf:W:7<" + HexEncode(Sequence(23, 7))}},
  };
  LogCapture log;
  ScriptedPort port(2ms);
  WorkerRig rig(port, {40ms, 500ms, 200ms});
  rig.StartListener();
  std::vector<std::string> want;
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SendWithin(rig.ch, c.record, 10s));
    if (!c.reply.empty())
      port.ScriptRead({0ns, c.reply, {}});
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    ASSERT_TRUE(log.WaitFor([&](const auto& lines) { return lines.size() >= want.size(); }, 10s));
  }
  EXPECT_EQ(log.Lines(), want);
  EXPECT_FALSE(rig.bp);
}

struct ListenCase {
  const char* name;
  Bytes read;
  bool foreign;
};

class ListeningRead : public testing::TestWithParam<ListenCase> {};

// A foreign command sets the flag, sends one "ct.find@" notice and logs the
// conflict; anything else is logged and changes nothing. A marker read shows
// the listener went on past the read under test without sending a notice.
TEST_P(ListeningRead, DeclaresAConflictExactlyOnAForeignCommand) {
  const ListenCase& c = GetParam();
  LogCapture log;
  ScriptedPort port(2ms);
  WorkerRig rig(port, kFastTimings);
  rig.StartListener();
  port.ScriptRead({0ns, c.read, {}});
  const std::string readLine = "Rf:W:" + std::to_string(c.read.size()) + "<" + HexEncode(c.read);
  if (c.foreign) {
    const auto notice = RecvWithin(rig.notices, 10s);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(std::regex_match(*notice, kFindNotice)) << *notice;
    ASSERT_TRUE(WaitForLines(log, "串口多主机并发冲突"));
    EXPECT_TRUE(rig.bp);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{readLine, "串口多主机并发冲突"}));
  } else {
    port.ScriptRead({0ns, {0xff}, {}});
    ASSERT_TRUE(WaitForLines(log, "Rf:W:1<ff"));
    EXPECT_FALSE(rig.bp);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{readLine, "Rf:W:1<ff"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Listener, ListeningRead,
    testing::Values(
        ListenCase{"Frame0143", PollFrame(6), true}, ListenCase{"Bytes0247", {0x02, 0x47}, true},
        ListenCase{"LateReplyOf0140", {0x01, 0x40, 0x4f, 0x4b}, true},
        ListenCase{"Address3", {0x03, 0x40}, false}, ListenCase{"Function48", {0x01, 0x48}, false},
        ListenCase{"Function30", {0x01, 0x30}, false}, ListenCase{"Swapped", {0x40, 0x01}, false},
        ListenCase{"SingleByte01", {0x01}, false},
        ListenCase{"CommandNotAtTheStart", {0x00, 0x01, 0x43}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// One conflict from start to end: foreign commands refresh it, failing reads
// and busy traffic leave it alone, and only a quiet read more than the clear
// time after the last foreign command ends it.
TEST(Listener, ConflictLastsUntilAQuietReadAfterTheClearTime) {
  LogCapture log;
  ScriptedPort port(2ms);
  WorkerRig rig(port, kFastTimings);
  const auto clearTime = kFastTimings.clearTime;
  // A foreign command; failing reads, back to back; then busy traffic for
  // twice the clear time with one more foreign command early in it. The
  // listener holds the traffic back while it waits to hand over its notice.
  constexpr std::size_t kBusyReads = 100;
  const auto busyStart = std::chrono::steady_clock::now();
  port.ScriptRead({0ns, {0x01, 0x43}, {}});
  for (const char* err : {"e1", "e2", "e3"})
    port.ScriptRead({0ns, {}, support::Error(err)});
  for (std::size_t k = 0; k < kBusyReads; ++k) {
    const Bytes data = k == 10 ? Bytes{0x02, 0x47} : Bytes{0x03, 0x40};
    port.ScriptRead({2 * clearTime / kBusyReads, data, {}});
  }
  rig.StartListener();

  const auto find = RecvWithin(rig.notices, 10s);
  ASSERT_TRUE(find);
  EXPECT_TRUE(std::regex_match(*find, kFindNotice)) << *find;
  const auto cancel = RecvWithin(rig.notices, 10s);
  const auto cancelAt = std::chrono::steady_clock::now();
  ASSERT_EQ(cancel, "ct.cancel");
  // The listener waits in the hand-over of the notice: all traffic came before it.
  EXPECT_EQ(CountLines(log.Lines(), "Rf:W:2<0340"), kBusyReads - 1);
  EXPECT_GT(cancelAt - busyStart, clearTime);
  ASSERT_TRUE(WaitForLines(log, "冲突解除"));
  EXPECT_FALSE(rig.bp);

  const auto lines = log.Lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
            (std::vector<std::string>{"Rf:W:2<0143", "串口多主机并发冲突", "Rf:E: e1", "Rf:E: e2",
                                      "Rf:E: e3"}));
  EXPECT_EQ(CountLines(lines, "Rf:W:2<0247"), 1u);
  EXPECT_EQ(CountLines(lines, "串口多主机并发冲突"), 1u);  // the second command sent nothing
  EXPECT_EQ(lines.back(), "冲突解除");

  // A quiet line with the flag clear changes nothing, however long it lasts.
  std::this_thread::sleep_for(2 * clearTime);
  EXPECT_EQ(rig.notices.TryRecv(), std::nullopt);
  EXPECT_EQ(log.Lines().size(), lines.size());

  // A new conflict on a quiet line ends no sooner than the clear time.
  const auto secondStart = std::chrono::steady_clock::now();
  port.ScriptRead({0ns, {0x02, 0x40}, {}});
  ASSERT_TRUE(RecvWithin(rig.notices, 10s));
  EXPECT_EQ(RecvWithin(rig.notices, 10s), "ct.cancel");
  EXPECT_GT(std::chrono::steady_clock::now() - secondStart, clearTime);
}

TEST(Listener, FailingPortGivesBackToBackErrorLines) {
  LogCapture log;
  ScriptedPort port(2ms);
  WorkerRig rig(port, kFastTimings);
  for (int k = 0; k < 50; ++k)
    port.ScriptRead({0ns, {}, support::Error("read failed")});
  rig.StartListener();
  ASSERT_TRUE(WaitForLines(log, "Rf:E:", 50));
  EXPECT_EQ(log.Lines(), std::vector<std::string>(50, "Rf:E: read failed"));
  EXPECT_FALSE(rig.bp);
}

}  // namespace
