// Both workers against a line whose traffic starts and ends conflicts at
// random while hand-overs are in flight: the two rendezvous must never hold
// each other up, and nothing may be lost or reordered on the way.
//
// QUORL_STRESS_NOTICES sets how many conflict notices to run for (default
// 5000); QUORL_STRESS_SEED repeats a run.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/hex.h"
#include "tests/common/env.h"
#include "tests/common/log_capture.h"
#include "tests/common/poll_frames.h"
#include "tests/common/scripted_port.h"
#include "tests/common/worker_rig.h"

namespace {

using namespace fixtures;
using namespace std::chrono_literals;

using support::Bytes;
using Clock = std::chrono::steady_clock;

// Counts what shows each worker's progress as it is logged, cheaply enough to
// be asked every few milliseconds; the capture keeps every line.
struct Progress {
  void Take(std::string_view line) {
    if (line == "try...")
      ++pollerPasses;
    if (line.starts_with("Rf:") || line.starts_with("Rc:"))
      ++listenerPasses;
    if (line.starts_with("冲突状态变更:"))
      ++notices;
  }

  std::atomic<std::uint64_t> pollerPasses{0};
  std::atomic<std::uint64_t> listenerPasses{0};
  std::atomic<std::uint64_t> notices{0};
};

// Another master's frames, other bytes, failing reads and quiet gaps, some
// shorter and some longer than the clear time.
void PlayTraffic(ScriptedPort& port, std::uint64_t seed, const std::stop_token& stop) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> gapMicros(0, 3000);
  while (!stop.stop_requested()) {
    const int kind = pick(rng);
    if (kind < 70) {
      port.ScriptRead({0ns, PollFrame(static_cast<std::size_t>(pick(rng))), {}});
    } else if (kind < 90) {
      port.ScriptRead({0ns, {0x03, 0x40, static_cast<std::uint8_t>(kind)}, {}});
    } else {
      port.ScriptRead({0ns, {}, support::Error("line noise")});
    }
    std::this_thread::sleep_for(std::chrono::microseconds(gapMicros(rng)));
  }
}

// Fails when either worker logs nothing for `limit`: a worker that waits for
// good stops logging, and so does the other once it needs it.
bool RunUntil(const Progress& progress, std::uint64_t notices, std::chrono::seconds limit) {
  auto seen = std::pair(progress.pollerPasses.load(), progress.listenerPasses.load());
  auto lastProgress = Clock::now();
  while (progress.notices < notices) {
    std::this_thread::sleep_for(20ms);
    const auto now = std::pair(progress.pollerPasses.load(), progress.listenerPasses.load());
    if (now.first != seen.first && now.second != seen.second) {
      seen = now;
      lastProgress = Clock::now();
    } else if (Clock::now() - lastProgress > limit) {
      return false;
    }
  }
  return true;
}

// How often a notice was taken while the poller waited to hand over a record:
// between its "FixRead:" line and the outcome of that poll's write.
std::size_t NoticesDuringHandOvers(const std::vector<std::string>& lines) {
  std::size_t count = 0;
  bool handingOver = false;
  for (const std::string& line : lines) {
    if (line.starts_with("FixRead: "))
      handingOver = true;
    if (line.starts_with("FixRead:Send"))
      handingOver = false;
    if (handingOver && line.starts_with("冲突状态变更:"))
      ++count;
  }
  return count;
}

TEST(WorkersStress, ConflictsTogglingDuringHandOversLoseNothingAndNeverHang) {
  const std::uint64_t target = EnvNumber("QUORL_STRESS_NOTICES", 5000);
  const std::uint64_t seed = EnvNumber("QUORL_STRESS_SEED", std::random_device()());
  RecordProperty("seed", std::to_string(seed));
  SCOPED_TRACE("QUORL_STRESS_SEED=" + std::to_string(seed));

  Progress progress;
  LogCapture log([&progress](std::string_view line) { progress.Take(line); });
  ScriptedPort port(100us);
  WorkerRig rig(port, {2ms, 1ms, 1ms});
  std::mt19937_64 deviceRng(seed + 1);
  port.OnWrite([&](const Bytes& frame) {
    // Full replies, partial ones and none; some come late, into listening reads.
    const int kind = static_cast<int>(deviceRng() % 4);
    if (kind < 3) {
      Bytes reply(kind == 0 ? 10 : 23, 0x5a);
      reply[0] = frame[0];
      port.ScriptRead({kind == 2 ? 1500us : 0ns, reply, {}});
    }
  });
  rig.StartListener();
  rig.StartPoller();
  const auto started = Clock::now();
  bool progressed = false;
  {
    std::jthread traffic([&](const std::stop_token& stop) { PlayTraffic(port, seed + 2, stop); });
    progressed = RunUntil(progress, target, 10s);
  }
  rig.Stop();
  const auto lines = log.Lines();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ASSERT_TRUE(progressed) << "a worker stalled";

  // Notices: logged by the poller in strict alternation, beginning with a
  // conflict found, each one the listener reported sending.
  const auto notices = LinesStartingWith(lines, "冲突状态变更:");
  ASSERT_GE(notices.size(), target);
  for (std::size_t k = 0; k < notices.size(); ++k) {
    const std::string_view want = k % 2 == 0 ? "冲突状态变更: ct.find@" : "冲突状态变更: ct.cancel";
    ASSERT_TRUE(notices[k].starts_with(want)) << "notice " << k << ": " << notices[k];
  }
  EXPECT_EQ(LinesStartingWith(lines, "串口多主机并发冲突").size(), (notices.size() + 1) / 2);
  EXPECT_EQ(LinesStartingWith(lines, "冲突解除").size(), notices.size() / 2);

  // Every record the listener took was followed by the write of its frame, in
  // table order, with no frame skipped or sent twice.
  const auto records = LinesStartingWith(lines, "Rc:Cmd:");
  const auto writes = port.Writes();
  ASSERT_EQ(records.size(), writes.size());
  for (std::size_t k = 0; k < writes.size(); ++k) {
    ASSERT_EQ(records[k], "Rc:Cmd: " + RecordOf(k)) << "record " << k;
    ASSERT_EQ(support::HexEncode(writes[k]), kPollFrames[k % 16]) << "write " << k;
  }
  EXPECT_EQ(LinesStartingWith(lines, "FixRead:SendOk:").size(), writes.size());

  // The run crossed the two rendezvous, or it proved nothing.
  const std::size_t crossings = NoticesDuringHandOvers(lines);
  std::printf("%zu notices (%zu taken during a hand-over), %zu polls in %.1f s\n", notices.size(),
              crossings, writes.size(), seconds);
  EXPECT_GT(crossings, 0u);
}

}  // namespace
