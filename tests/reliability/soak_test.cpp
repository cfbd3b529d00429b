// Both workers for a long run, with compressed times, against a bus that
// misbehaves at random: replies in full, in part, late or never, another
// master that comes and goes, noise, failing reads and writes. The run must
// not stall, must log every byte read exactly once and in order, must keep
// the notices in strict alternation and the polls in table order, and its
// memory must not grow once it has settled.
//
// QUORL_SOAK_SECONDS sets the length (default 60; 15 in sanitizer builds).
// The long run:   QUORL_SOAK_SECONDS=600 build/tests/soak_test
// QUORL_SOAK_SEED repeats a run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tests/common/env.h"
#include "tests/common/log_capture.h"
#include "tests/common/logged_bytes.h"
#include "tests/common/memory_watch.h"
#include "tests/common/poll_frames.h"
#include "tests/common/worker_rig.h"
#include "tests/reliability/random_bus_port.h"
#include "tests/reliability/stream_digest.h"

namespace reliability {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace fixtures;

// Checks every line as it is logged and keeps none, so that the run's memory
// is the workers' own: each line must be of a known kind, records and frames
// must follow the table, notices and conflict lines must alternate, and the
// bytes of every read line go into a digest to compare with the bus's.
class SoakLog {
 public:
  void Take(std::string_view message) {
    const std::string line(message);
    if (line == "try...") {
      ++pollerPasses;
    } else if (const LoggedBytes read = ParseLoggedBytes(line);
               read.kind != LoggedBytes::Kind::kNone) {
      BytesLine(read, line);
    } else if (line.starts_with("Rf:E: ")) {
      ++readErrors;
    } else if (line.starts_with("Rc:Cmd: ")) {
      lastRecord_ = line.substr(8);
      if (lastRecord_ != RecordOf(records++))
        Fault("record out of table order", line);
    } else if (line.starts_with("FixRead: ")) {
      // the tick's line; its frame's outcome follows
    } else if (line.starts_with("FixRead:SendOk: ") || line.starts_with("FixRead:SendErr: ")) {
      SendLine(line, line.starts_with("FixRead:SendOk: "));
    } else if (line.starts_with("冲突状态变更: ct.find@") || line == "冲突状态变更: ct.cancel") {
      ++notices;
      Alternate(line.starts_with("冲突状态变更: ct.find@"), &noticeWasFind_, line);
    } else if (line == "串口多主机并发冲突" || line == "冲突解除") {
      Alternate(line == "串口多主机并发冲突", &conflictWasFound_, line);
    } else {
      Fault("unexpected line", line);
    }
  }

  std::atomic<std::uint64_t> pollerPasses{0};

  // Read these only once the workers have stopped.
  StreamDigest logged;
  std::uint64_t records = 0, sends = 0, notices = 0, readErrors = 0;
  std::uint64_t faultCount = 0;
  std::vector<std::string> faults;  // the first few

 private:
  void Fault(const std::string& what, const std::string& line) {
    if (++faultCount <= 10)
      faults.push_back(what + ": " + line);
  }

  // The bytes of a read or of a reply; a reply for the record just taken.
  void BytesLine(const LoggedBytes& read, const std::string& line) {
    if (read.kind == LoggedBytes::Kind::kMalformed)
      return Fault("malformed", line);
    if (read.kind == LoggedBytes::Kind::kReply && read.command != lastRecord_.substr(2))
      return Fault("reply for another record", line);
    logged.Add(read.bytes);
  }

  // "FixRead:SendOk: 6 <frame>" or "FixRead:SendErr: <frame> <error>".
  void SendLine(const std::string& line, bool ok) {
    const std::string& want = kPollFrames[sends++ % kPollFrames.size()];
    const std::string frame = ok ? line.substr(line.rfind(' ') + 1) : line.substr(17, want.size());
    if (frame != want || (ok && !line.starts_with("FixRead:SendOk: 6 ")))
      Fault("frame out of table order", line);
  }

  // Each kind must come in turns with its pair, beginning with the first.
  void Alternate(bool first, bool* lastWasFirst, const std::string& line) {
    if (first == *lastWasFirst)
      Fault("out of alternation", line);
    *lastWasFirst = first;
  }

  std::string lastRecord_ = "17";
  bool noticeWasFind_ = false;
  bool conflictWasFound_ = false;
};

TEST(Soak, BothWorkersOnAMisbehavingBusStayLiveExactAndFlat) {
  const auto duration = std::chrono::seconds(EnvNumber("QUORL_SOAK_SECONDS", kSanitized ? 15 : 60));
  const std::uint64_t seed = EnvNumber("QUORL_SOAK_SEED", std::random_device()());
  SCOPED_TRACE("QUORL_SOAK_SEED=" + std::to_string(seed));
  // A worker that neither logs a poll pass nor reads for this long has stalled.
  constexpr auto kStallLimit = 10s;
  // Growth allowed once the run has settled.
  constexpr std::uint64_t kRssSlackKiB = 2048;
  constexpr std::uint64_t kHeapSlackBytes = 16384;

  // The program's proportions (2 s ticks, 100 ms replies, 1 s to clear, 5 ms
  // reads), compressed about a hundredfold.
  const quorl::Timings timings{20ms, 2ms, 10ms};
  std::vector<support::Bytes> frames;
  frames.reserve(kPollFrames.size());
  for (std::size_t k = 0; k < kPollFrames.size(); ++k)
    frames.push_back(PollFrame(k));
  RandomBusPort port(seed, {200us, timings.replyTimeout, 40ms}, frames);

  SoakLog log;
  const LogCapture capture([&log](std::string_view message) { log.Take(message); },
                           LogCapture::Keep::kNone);
  bool stalled = false;
  const auto started = Clock::now();
  MemoryWatch memory(::getpid(), std::max<std::chrono::nanoseconds>(3s, duration / 4));
  {
    WorkerRig rig(port, timings);
    rig.StartListener();
    rig.StartPoller();

    auto seen = std::pair(log.pollerPasses.load(), port.counts().reads);
    auto lastProgress = Clock::now();
    while (Clock::now() - started < duration) {
      std::this_thread::sleep_for(100ms);
      const auto now = Clock::now();
      const auto progress = std::pair(log.pollerPasses.load(), port.counts().reads);
      if (progress.first != seen.first && progress.second != seen.second) {
        seen = progress;
        lastProgress = now;
      } else if (now - lastProgress > kStallLimit) {
        stalled = true;
        break;
      }
      memory.Sample();
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ASSERT_FALSE(stalled) << "a worker made no progress for " << kStallLimit.count() << " s";

  const RandomBusPort::Counts bus = port.counts();
  std::printf(
      "soak %.0f s: %llu polls (%llu write faults), %llu notices, %llu reads (%llu quiet, %llu "
      "noise, %llu foreign, %llu faults), replies %llu full %llu part %llu late, %llu bytes "
      "logged\n",
      seconds, static_cast<unsigned long long>(bus.writes),
      static_cast<unsigned long long>(bus.writeErrors),
      static_cast<unsigned long long>(log.notices), static_cast<unsigned long long>(bus.reads),
      static_cast<unsigned long long>(bus.quiet), static_cast<unsigned long long>(bus.noise),
      static_cast<unsigned long long>(bus.foreign), static_cast<unsigned long long>(bus.readErrors),
      static_cast<unsigned long long>(bus.fullReplies),
      static_cast<unsigned long long>(bus.partReplies),
      static_cast<unsigned long long>(bus.lateReplies),
      static_cast<unsigned long long>(log.logged.count()));
  const MemoryWatch::Figures rss = memory.ResidentKiB();
  const MemoryWatch::Figures heap = memory.HeapBytes();
  std::printf(
      "memory: VmRSS %llu KiB settled, %llu KiB peak after; heap %llu B, peak %llu B\n",
      static_cast<unsigned long long>(rss.settled), static_cast<unsigned long long>(rss.peak),
      static_cast<unsigned long long>(heap.settled), static_cast<unsigned long long>(heap.peak));

  EXPECT_EQ(log.faultCount, 0u);
  for (const std::string& fault : log.faults)
    ADD_FAILURE() << fault;
  EXPECT_EQ(bus.frameOrderFaults, 0u);
  // Every byte the bus gave was logged once, in order.
  EXPECT_EQ(log.logged.count(), port.Delivered().count());
  EXPECT_EQ(log.logged.hash(), port.Delivered().hash());
  // Each record taken was followed by its frame's write and that write's line.
  EXPECT_EQ(log.records, bus.writes);
  EXPECT_EQ(log.sends, bus.writes);
  // A failed read is logged in a listening pass; in a reply pass it only ends the collection.
  EXPECT_EQ(log.readErrors, bus.listeningReadErrors);

  // The run went through what it was meant to, or it proved little.
  EXPECT_GE(log.notices, 4u);
  EXPECT_GT(bus.writes, 16u);
  EXPECT_GT(bus.writeErrors, 0u);
  EXPECT_GT(bus.lateReplies, 0u);
  EXPECT_GT(bus.readErrors, 0u);

  if (!kSanitized) {
    ASSERT_TRUE(memory.Settled());
    EXPECT_LE(rss.peak, rss.settled + kRssSlackKiB) << "resident memory grew";
    EXPECT_LE(heap.peak, heap.settled + kHeapSlackBytes) << "heap in use grew";
  }
}

}  // namespace
}  // namespace reliability
