#include <gtest/gtest.h>

#include <atomic>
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

using support::Bytes;

// A device's reply to a poll frame: its address, then 22 bytes of data.
Bytes ReplyTo(const Bytes& frame) {
  Bytes reply(23, 0x5a);
  reply[0] = frame[0];
  return reply;
}

// Both workers on one line whose device answers every poll; after the third
// poll another master sends a command. Polling pauses, resumes at the frame
// that was due, and every reply is logged beside its command.
TEST(Workers, PollAnswerPauseForAnotherMasterAndResume) {
  LogCapture log;
  ScriptedPort port(2ms);
  WorkerRig rig(port, {40ms, 500ms, 200ms});
  std::atomic<int> polls{0};
  port.OnWrite([&](const Bytes& frame) {
    port.ScriptRead({0ns, ReplyTo(frame), {}});
    if (++polls == 3)
      port.ScriptRead({0ns, PollFrame(6), {}});  // 0x43 for address 1
  });
  rig.StartListener();
  rig.StartPoller();
  ASSERT_TRUE(WaitForLines(log, "冲突状态变更: ct.cancel"));
  const std::size_t sentBeforeResume = CountLines(log.Lines(), "FixRead:SendOk:");
  ASSERT_TRUE(WaitForLines(log, "Rc:O:", sentBeforeResume + 3));
  rig.Stop();

  const auto lines = log.Lines();
  const auto writes = port.Writes();
  ASSERT_GE(writes.size(), 6u);
  std::vector<std::string> records;
  std::vector<std::string> replies;
  for (std::size_t k = 0; k < writes.size(); ++k) {
    EXPECT_EQ(support::HexEncode(writes[k]), kPollFrames[k % 16]) << "write " << k;
    records.push_back("Rc:Cmd: " + RecordOf(k));
    replies.push_back("Rc:O:" + kPollFrames[k % 16].substr(0, 4) + "=" +
                      support::HexEncode(ReplyTo(writes[k])));
  }
  EXPECT_EQ(LinesStartingWith(lines, "Rc:Cmd:"), records);
  EXPECT_EQ(LinesStartingWith(lines, "Rc:O:"), replies);

  // The conflict: one notice each way, logged by the poller; while it lasted
  // ticks passed without a frame (one frame may have been on its way already).
  EXPECT_EQ(CountLines(lines, "冲突状态变更: ct.find@"), 1u);
  EXPECT_EQ(CountLines(lines, "冲突状态变更: ct.cancel"), 1u);
  EXPECT_EQ(CountLines(lines, "串口多主机并发冲突"), 1u);
  EXPECT_EQ(CountLines(lines, "冲突解除"), 1u);
  const auto during = LinesFrom(lines, "冲突状态变更: ct.find@");
  const auto after = LinesFrom(during, "冲突状态变更: ct.cancel");
  const std::vector<std::string> conflict(during.begin(),
                                          during.end() - static_cast<std::ptrdiff_t>(after.size()));
  EXPECT_LE(CountLines(conflict, "FixRead:SendOk:"), 1u);
  EXPECT_GE(CountLines(conflict, "try..."), 3u);
}

}  // namespace
