#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/text.h"
#include "worker_rig.h"

namespace workertest {
namespace {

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
  fixtures::LogCapture log;
  WorkerRig rig({40ms, 500ms, 200ms});
  std::atomic<int> polls{0};
  rig.port.OnWrite([&](const Bytes& frame) {
    rig.port.ScriptRead({0ns, ReplyTo(frame), {}});
    if (++polls == 3)
      rig.port.ScriptRead({0ns, {0x01, 0x43, 0x00, 0x00, 0xf0, 0x0c}, {}});
  });
  rig.StartListener();
  rig.StartPoller();
  ASSERT_TRUE(WaitForLines(log, "冲突状态变更: ct.cancel"));
  const std::size_t sentBeforeResume = CountLines(log.Lines(), "FixRead:SendOk:");
  ASSERT_TRUE(WaitForLines(log, "Rc:O:", sentBeforeResume + 3));
  rig.Stop();

  const auto lines = log.Lines();
  const auto writes = rig.port.Writes();
  ASSERT_GE(writes.size(), 6u);
  std::vector<std::string> records;
  std::vector<std::string> replies;
  for (std::size_t k = 0; k < writes.size(); ++k) {
    EXPECT_EQ(support::HexEncode(writes[k]), kFrames[k % 16]) << "write " << k;
    records.push_back("Rc:Cmd: " + RecordOf(k));
    replies.push_back("Rc:O:" + kFrames[k % 16].substr(0, 4) + "=" +
                      support::HexEncode(ReplyTo(writes[k])));
  }
  std::vector<std::string> loggedRecords;
  std::vector<std::string> loggedReplies;
  for (const std::string& line : lines) {
    if (line.starts_with("Rc:Cmd:"))
      loggedRecords.push_back(line);
    if (line.starts_with("Rc:O:"))
      loggedReplies.push_back(line);
  }
  EXPECT_EQ(loggedRecords, records);
  EXPECT_EQ(loggedReplies, replies);

  // The conflict: one notice each way, logged by the poller; while it lasted
  // ticks passed without a frame (one frame may have been on its way already).
  EXPECT_EQ(CountLines(lines, "冲突状态变更: ct.find@"), 1u);
  EXPECT_EQ(CountLines(lines, "冲突状态变更: ct.cancel"), 1u);
  EXPECT_EQ(CountLines(lines, "串口多主机并发冲突"), 1u);
  EXPECT_EQ(CountLines(lines, "冲突解除"), 1u);
  const auto during = LinesFrom(lines, "冲突状态变更: ct.find@");
  const auto after = LinesFrom(during, "冲突状态变更: ct.cancel");
  const std::vector<std::string> conflict(during.begin(), during.end() - after.size());
  EXPECT_LE(CountLines(conflict, "FixRead:SendOk:"), 1u);
  EXPECT_GE(CountLines(conflict, "try..."), 3u);
}

}  // namespace
}  // namespace workertest
