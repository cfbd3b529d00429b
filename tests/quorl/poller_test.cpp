#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/hex.h"
#include "tests/common/log_capture.h"
#include "tests/common/poll_frames.h"
#include "tests/common/scripted_port.h"
#include "tests/common/worker_rig.h"

namespace {

using namespace fixtures;
using namespace std::chrono_literals;

// "FixRead:", the tick's wall time with its fraction, the reply timeout.
// Long enough for a frame written too early to show.
constexpr auto kSettle = 20ms;

const std::regex kFixReadLine(
    R"(FixRead: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d) 20ms)");

TEST(Poller, PollsTheTableInOrderHandingOverEachRecordBeforeItsWrite) {
  LogCapture log;
  ScriptedPort port(2ms);
  WorkerRig rig(port, kFastTimings);
  for (int k = 0; k < 3; ++k)
    port.ScriptWrite({});
  port.ScriptWrite(support::Error("boom"));  // frame 3's write fails
  rig.StartPoller();

  constexpr std::size_t kPolls = 17;  // a whole cycle and frame 0 again
  for (std::size_t k = 0; k < kPolls; ++k) {
    // The poller is at the hand-over of frame k: it must not write it until
    // the record is taken, however long that takes.
    ASSERT_TRUE(WaitForLines(log, "FixRead: ", k + 1));
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(port.Writes().size(), k) << "frame " << k << " written before the hand-over";
    const auto record = RecvWithin(rig.ch, 10s);
    ASSERT_TRUE(record) << "no record " << k;
    EXPECT_EQ(support::HexEncode(*record), RecordOf(k));
  }
  ASSERT_TRUE(WaitForLines(log, "try...", kPolls + 1));  // back after the last write
  rig.Stop();

  const auto writes = port.Writes();
  ASSERT_EQ(writes.size(), kPolls);
  for (std::size_t k = 0; k < kPolls; ++k)
    EXPECT_EQ(support::HexEncode(writes[k]), kPollFrames[k % 16]);

  const auto lines = log.Lines();
  ASSERT_GE(lines.size(), 1 + 3 * kPolls);
  EXPECT_EQ(lines[0], "try...");
  for (std::size_t k = 0; k < kPolls; ++k) {
    const std::string outcome =
        k == 3 ? "FixRead:SendErr: 024100005188 boom" : "FixRead:SendOk: 6 " + kPollFrames[k % 16];
    EXPECT_TRUE(std::regex_match(lines[1 + 3 * k], kFixReadLine)) << lines[1 + 3 * k];
    EXPECT_EQ(lines[2 + 3 * k], outcome);
    EXPECT_EQ(lines[3 + 3 * k], "try...");
  }
}

TEST(Poller, PausesWhileTheFlagIsSetAndResumesAtTheDueFrame) {
  LogCapture log;
  ScriptedPort port(2ms);
  WorkerRig rig(port, kFastTimings);
  rig.StartPoller();
  for (std::size_t k = 0; k < 4; ++k)
    ASSERT_TRUE(RecvWithin(rig.ch, 10s));
  // The poller has found the flag clear for frame 4 and waits to hand it over.
  ASSERT_TRUE(WaitForLines(log, "FixRead: ", 5));
  rig.bp = true;
  const auto fourth = RecvWithin(rig.ch, 10s);
  ASSERT_TRUE(fourth);
  EXPECT_EQ(support::HexEncode(*fourth), RecordOf(4));
  ASSERT_TRUE(WaitForLines(log, "FixRead:SendOk:", 5));

  // "try..." after the write, then one per paused tick: wait for two of those.
  const std::size_t tries = CountLines(log.Lines(), "try...");
  ASSERT_TRUE(WaitForLines(log, "try...", tries + 3));
  EXPECT_EQ(CountLines(log.Lines(), "FixRead: "), 5u);
  EXPECT_EQ(rig.ch.TryRecv(), std::nullopt);

  rig.bp = false;
  const auto resumed = RecvWithin(rig.ch, 10s);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(support::HexEncode(*resumed), RecordOf(5));
}

TEST(Poller, LogsOnlyNoticesThatBeginWithCt) {
  LogCapture log;
  ScriptedPort port(2ms);
  WorkerRig rig(port, {1h, 20ms, 200ms});  // no tick during the test
  rig.StartPoller();
  const std::vector<std::pair<std::string, bool>> notices = {
      {"ct.find@2024-05-01T10:20:30+08:00", true},
      {"ct.cancel", true},
      {"ct.", true},
      {"xx.cancel", false},
      {"CT.cancel", false},
      {"ct", false},
      {"", false},
  };
  std::vector<std::string> want = {"try..."};
  for (const auto& [notice, logged] : notices) {
    ASSERT_TRUE(SendWithin(rig.notices, notice, 10s)) << notice;
    if (logged)
      want.push_back("冲突状态变更: " + notice);
    want.push_back("try...");
  }
  ASSERT_TRUE(log.WaitFor([&](const auto& lines) { return lines.size() >= want.size(); }, 10s));
  EXPECT_EQ(log.Lines(), want);
}

// Both rendezvous at once: the listener hands over notices while the poller
// waits to hand over its record. The poller takes and logs them in order, each
// followed by a "try..." as at the top of its loop, and its frame still goes
// out only after the record was taken.
TEST(Poller, TakesNoticesWhileWaitingToHandOverItsRecord) {
  LogCapture log;
  ScriptedPort port(2ms);
  WorkerRig rig(port, kFastTimings);
  rig.StartPoller();
  ASSERT_TRUE(WaitForLines(log, "FixRead: "));
  for (const char* notice : {"ct.find@2024-05-01T10:20:30+08:00", "xx.cancel", "ct.cancel"})
    ASSERT_TRUE(SendWithin(rig.notices, std::string(notice), 10s)) << notice;
  EXPECT_TRUE(port.Writes().empty());
  const auto record = RecvWithin(rig.ch, 10s);
  ASSERT_TRUE(record);
  EXPECT_EQ(support::HexEncode(*record), RecordOf(0));
  ASSERT_TRUE(WaitForLines(log, "FixRead:SendOk:"));

  const auto lines = LinesFrom(log.Lines(), "FixRead: ");
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 7),
            (std::vector<std::string>{"冲突状态变更: ct.find@2024-05-01T10:20:30+08:00", "try...",
                                      "try...", "冲突状态变更: ct.cancel", "try...",
                                      "FixRead:SendOk: 6 01400000000c"}));
}

}  // namespace
