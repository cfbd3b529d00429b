// Faults on pseudo-terminals against the built program: a second instance
// asks for the same port, the far end stops taking bytes, the line never falls
// quiet during a conflict, and garbage arrives at full speed (a port that
// vanishes: reattach_test.cpp).
// Each test bounds its time and reads the log as it comes, keeping none of it.
//
// QUORL_GARBAGE_SECONDS sets how long garbage is written (default 20; 10 in
// sanitizer builds). The long run:
//   QUORL_GARBAGE_SECONDS=600 build/tests/pty_faults_test --gtest_filter='*Garbage*'

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/env.h"
#include "tests/common/logged_bytes.h"
#include "tests/common/memory_watch.h"
#include "tests/common/poll_frames.h"
#include "tests/common/pty_device.h"
#include "tests/common/pty_pair.h"
#include "tests/common/stalled_line.h"
#include "tests/reliability/stream_digest.h"

namespace reliability {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace fixtures;
using Line = ChildProcess::Line;

const std::string kQuorl = QUORL_BINARY;

// Growth of the program's resident memory allowed once it has settled.
constexpr std::uint64_t kRssSlackKiB = 512;

// The program logs without pause on a failing port, far more than a test
// could hold: its log is read line by line and not kept.
const ChildProcess::Options kLogNotKept{.env = {}, .keepStderr = false};

ChildProcess::OnLine Until(std::string_view prefix) {
  return [prefix](const Line& entry) { return entry.message.starts_with(prefix); };
}

// How many lines of each kind, and the first few of no known kind.
class LineTally {
 public:
  explicit LineTally(std::vector<std::string_view> allowed) : allowed_(std::move(allowed)) {}

  void Add(std::string_view line) {
    for (std::string_view kind : allowed_) {
      if (line.starts_with(kind)) {
        ++counts_[std::string(kind)];
        return;
      }
    }
    if (unexpected_.size() < 5)
      unexpected_.emplace_back(line);
    ++unexpectedCount_;
  }

  std::uint64_t operator[](std::string_view kind) const {
    const auto it = counts_.find(std::string(kind));
    return it == counts_.end() ? 0 : it->second;
  }

  // "" when every line was of an allowed kind.
  std::string Unexpected() const {
    std::string text;
    for (const std::string& line : unexpected_)
      text += line + "\n";
    return unexpectedCount_ == 0 ? "" : std::to_string(unexpectedCount_) + " lines, e.g.\n" + text;
  }

 private:
  std::vector<std::string_view> allowed_;  // longer prefixes ahead of shorter ones
  std::map<std::string, std::uint64_t> counts_;
  std::vector<std::string> unexpected_;
  std::uint64_t unexpectedCount_ = 0;
};

// The child's resident memory, sampled from the line handler: flat once settled.
void ExpectFlatMemory(const MemoryWatch& memory) {
  const MemoryWatch::Figures rss = memory.ResidentKiB();
  std::printf("quorl VmRSS: %llu KiB settled, %llu KiB peak after\n",
              static_cast<unsigned long long>(rss.settled),
              static_cast<unsigned long long>(rss.peak));
  if (kSanitized)
    return;  // the sanitizers' allocators hold freed memory back for a while
  ASSERT_GT(rss.settled, 0u);
  ASSERT_GT(rss.peak, 0u) << "no sample after settling";
  EXPECT_LE(rss.peak, rss.settled + kRssSlackKiB) << "resident memory grew";
}

// Starts the program on the pseudo-terminal and waits until it has the port.
void OpenedOn(ChildProcess& quorl) {
  ASSERT_TRUE(quorl.ReadLines(30s, Until("OpenCom:OK:"))) << quorl.Tail();
}

TEST(PtyFaults, SecondInstanceOnTheSamePortIsRefusedAndTheFirstGoesOn) {
  PtyPair pty;
  // Answers each poll with its address and function code and 21 bytes more.
  PtyDevice device(pty.MasterFd(), 6, [](const support::Bytes& poll) {
    support::Bytes reply(23, 0x5A);
    reply[0] = poll[0];
    reply[1] = poll[1];
    return reply;
  });
  ChildProcess first(kQuorl, {"-com", pty.SlavePath()}, kLogNotKept);
  ASSERT_NO_FATAL_FAILURE(OpenedOn(first));

  ChildProcess second(kQuorl, {"-com", pty.SlavePath()}, kLogNotKept);
  std::vector<std::string> secondLines;
  ASSERT_TRUE(second.WaitExit(30s, [&](const Line& entry) {
    secondLines.emplace_back(entry.message);
    return false;
  })) << second.Tail();
  EXPECT_EQ(second.ExitCode(), 1);
  ASSERT_EQ(secondLines.size(), 1u) << second.Tail();
  EXPECT_TRUE(
      std::regex_match(secondLines[0], std::regex("OpenCom:" + pty.SlavePath() + ":Err:.+")))
      << secondLines[0];
  EXPECT_EQ(second.UnstampedLines(), 0u);

  // The first polls on and gets its replies, and its reads never fail.
  LineTally tally({"FixRead:SendOk: ", "FixRead: ", "Rc:Cmd: ", "Rc:O:", "try..."});
  std::uint64_t fullReplies = 0;
  std::string tail;  // the reply's bytes after its address and function code
  for (int k = 0; k < 21; ++k)
    tail += "5a";
  ASSERT_TRUE(first.RunsFor(7s, [&](const Line& entry) {
    const std::string_view line = entry.message;
    tally.Add(line);
    const LoggedBytes reply = ParseLoggedBytes(line);
    fullReplies +=
        reply.kind == LoggedBytes::Kind::kReply && reply.bytes.size() == 23 && line.ends_with(tail)
            ? 1
            : 0;
    return false;
  })) << first.Tail();
  EXPECT_EQ(tally.Unexpected(), "");
  EXPECT_GE(tally["FixRead:SendOk: "], 2u) << first.Tail();
  // A reply can miss its 100 ms window on a loaded machine; not all of them.
  EXPECT_GE(fullReplies, 1u) << first.Tail();
  // Only the first one's polls reached the line, in table order.
  const std::vector<support::Bytes> polls = device.Requests();
  ASSERT_GE(polls.size(), 2u);
  for (std::size_t k = 0; k < polls.size(); ++k)
    EXPECT_EQ(support::HexEncode(polls[k]), kPollFrames[k % 16]) << "poll " << k;
}

// The far end stops taking bytes before quorl opens the port: each poll fails
// after its time on the wire and a second (a second and 7 ms for six bytes at
// 9600 baud) with a line of its own, as a failed write and not a port gone;
// the next tick polls again, and once the far end reads, the polls go out.
TEST(PtyFaults, StalledFarEndFailsEachPollInTimeAndPollsGoOutOnceItReads) {
  PtyPair pty;
  StalledLine stalled(pty, StalledLine::Fill::kKeepFull);
  ChildProcess quorl(kQuorl, {"-com", pty.SlavePath()}, kLogNotKept);
  ASSERT_NO_FATAL_FAILURE(OpenedOn(quorl));

  LineTally tally({"FixRead:SendErr: ", "FixRead:SendOk: ", "FixRead: ", "Rc:Cmd: ", "try..."});
  const std::string timedOut = " write " + pty.SlavePath() +
                               ": timed out after 1007 ms, the port stopped taking bytes; what it "
                               "did not send is discarded";
  std::size_t frame = 0;
  std::string wrongSendErr;
  const auto take = [&](const Line& entry) {
    const std::string_view line = entry.message;
    tally.Add(line);
    if (line.starts_with("FixRead:SendErr: ")) {
      if (line != "FixRead:SendErr: " + kPollFrames[frame % 16] + timedOut)
        wrongSendErr = line;
      ++frame;
    } else if (line.starts_with("FixRead:SendOk: ")) {
      ++frame;
    }
    return false;
  };
  // The first poll fails within its limit, and the next tick polls.
  ASSERT_TRUE(quorl.ReadLines(10s, [&](const Line& entry) {
    take(entry);
    return tally["FixRead:SendErr: "] == 1;
  })) << quorl.Tail();
  ASSERT_TRUE(quorl.ReadLines(10s, [&](const Line& entry) {
    take(entry);
    return tally["FixRead: "] == 2;
  })) << quorl.Tail();
  // That poll waits on the full queue; once the far end reads, it goes out
  // (or, on a slow machine, the one after it).
  stalled.Resume();
  ASSERT_TRUE(quorl.ReadLines(10s, [&](const Line& entry) {
    take(entry);
    return entry.message.starts_with("FixRead:SendOk: ");
  })) << quorl.Tail();

  EXPECT_EQ(wrongSendErr, "");
  // A stalled write is no port gone (no OpenCom:Lost:), and reads never fail.
  EXPECT_EQ(tally.Unexpected(), "");
  EXPECT_EQ(tally["FixRead:SendOk: "], 1u);
  EXPECT_TRUE(quorl.Running()) << quorl.Tail();
}

// Writes one byte every `period`, on a schedule, at real-time priority where
// the system grants it; tells the longest gap between two writes, which is
// what could let a read come back empty.
class ByteDrip {
 public:
  ByteDrip(int fd, std::uint8_t byte, std::chrono::microseconds period)
      : thread_([this, fd, byte, period](const std::stop_token& stop) {
          Run(stop, fd, byte, period);
        }) {}

  std::chrono::microseconds LongestGap() const { return std::chrono::microseconds(longestGap_); }
  void Stop() {
    thread_.request_stop();
    thread_.join();
  }

 private:
  void Run(const std::stop_token& stop, int fd, std::uint8_t byte,
           std::chrono::microseconds period) {
    sched_param param{};
    param.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // best effort
    auto next = Clock::now();
    auto last = next;
    while (!stop.stop_requested()) {
      next += period;
      std::this_thread::sleep_until(next);
      if (::write(fd, &byte, 1) != 1)
        return;
      const auto now = Clock::now();
      const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
      longestGap_ = std::max<std::int64_t>(longestGap_, gap);
      last = now;
    }
  }

  std::atomic<std::int64_t> longestGap_{0};
  std::jthread thread_;
};

enum class Outcome { kHeld, kDisturbed };

// One run of "another master's command, then a byte every 2 ms".
Outcome NeverQuietAfterForeignCommand() {
  PtyPair pty;
  ChildProcess quorl(kQuorl, {"-com", pty.SlavePath()}, kLogNotKept);
  OpenedOn(quorl);
  if (testing::Test::HasFatalFailure())
    return Outcome::kHeld;
  // Before the first tick, two seconds after the start: no poll is under way.
  pty.Write(PollFrame(6));  // 0x43 for address 1
  EXPECT_TRUE(quorl.ReadLines(10s, Until("冲突状态变更: ct.find@"))) << quorl.Tail();

  ByteDrip drip(pty.MasterFd(), 0x55, 2ms);
  LineTally tally({"Rf:W:", "try...", "串口多主机并发冲突", "冲突状态变更: ct.cancel", "冲突解除",
                   "FixRead: "});
  MemoryWatch memory(quorl.pid(), 2s);
  bool onlyDrippedBytes = true;
  const bool running = quorl.RunsFor(5s, [&](const Line& entry) {
    const std::string_view line = entry.message;
    tally.Add(line);
    memory.Sample();
    const LoggedBytes read = ParseLoggedBytes(line);
    onlyDrippedBytes =
        onlyDrippedBytes &&
        (read.kind == LoggedBytes::Kind::kNone ||
         (read.kind == LoggedBytes::Kind::kRead &&
          std::all_of(read.bytes.begin(), read.bytes.end(), [](auto b) { return b == 0x55; })));
    return false;
  });
  drip.Stop();
  EXPECT_TRUE(running) << "exit status " << quorl.ExitCode() << "\n" << quorl.Tail();

  const bool cleared = tally["冲突解除"] + tally["冲突状态变更: ct.cancel"] > 0;
  // A read can only come back empty if the writer itself stalled for a read timeout.
  if (cleared && drip.LongestGap() >= 4ms) {
    std::printf("the writer stalled for %lld us; run again\n",
                static_cast<long long>(drip.LongestGap().count()));
    return Outcome::kDisturbed;
  }
  EXPECT_FALSE(cleared) << quorl.Tail();
  EXPECT_EQ(tally["FixRead: "], 0u) << "polled during a conflict";
  EXPECT_GE(tally["try..."], 2u) << "the poller's ticks stopped";
  EXPECT_GE(tally["Rf:W:"], 200u) << "the listener stopped";
  EXPECT_TRUE(onlyDrippedBytes);
  EXPECT_EQ(tally.Unexpected(), "");
  ExpectFlatMemory(memory);

  // Once the line falls quiet the conflict ends and polling resumes.
  EXPECT_TRUE(quorl.ReadLines(10s, Until("冲突状态变更: ct.cancel"))) << quorl.Tail();
  EXPECT_TRUE(quorl.ReadLines(10s, Until("FixRead: "))) << quorl.Tail();
  return Outcome::kHeld;
}

TEST(PtyFaults, LineThatNeverFallsQuietKeepsTheConflictAndThePauseWithFlatMemory) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (NeverQuietAfterForeignCommand() == Outcome::kHeld)
      return;
  }
  GTEST_SKIP() << "the machine kept stalling the byte writer; nothing was shown";
}

// Writes random bytes as fast as the line takes them and reads back what the
// program writes, keeping only the digest of what went out. Until
// `anyByteFrom` it leaves out 01 and 02, so that no read begins like a command
// and the program polls on, collecting garbage as replies; from then on any
// byte goes, and the conflicts that follow pause the polls.
class GarbageHose {
 public:
  GarbageHose(int fd, std::uint64_t seed, Clock::time_point anyByteFrom)
      : thread_([this, fd, seed, anyByteFrom](const std::stop_token& stop) {
          Run(stop, fd, seed, anyByteFrom);
        }) {}

  // Once stopped: what was written.
  StreamDigest Stop() {
    thread_.request_stop();
    thread_.join();
    return written_;
  }
  bool Failed() const { return failed_; }

 private:
  void Run(const std::stop_token& stop, int fd, std::uint64_t seed, Clock::time_point anyByteFrom) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::mt19937_64 rng(seed);
    std::vector<std::uint8_t> chunk(4096);
    std::size_t pending = 0;  // bytes of `chunk` not yet taken by the line
    std::size_t offset = 0;
    while (!stop.stop_requested()) {
      if (pending == 0) {
        const bool anyByte = Clock::now() >= anyByteFrom;
        for (auto& b : chunk) {
          b = static_cast<std::uint8_t>(rng());
          if (!anyByte && (b == 0x01 || b == 0x02))
            b |= 0x04;
        }
        pending = 1 + rng() % chunk.size();
        offset = 0;
      }
      pollfd p{fd, POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, 100) <= 0)
        continue;
      if (p.revents & POLLIN) {
        std::uint8_t sink[256];
        (void)::read(fd, sink, sizeof sink);  // the program's polls
      }
      if (p.revents & POLLOUT) {
        const ssize_t n = ::write(fd, chunk.data() + offset, pending);
        if (n > 0) {
          written_.Add(std::span(chunk).subspan(offset, static_cast<std::size_t>(n)));
          offset += static_cast<std::size_t>(n);
          pending -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          failed_ = true;
          return;
        }
      }
    }
  }

  StreamDigest written_;
  std::atomic<bool> failed_{false};
  std::jthread thread_;
};

TEST(PtyFaults, GarbageAtFullSpeedIsLoggedByteForByteInOrder) {
  const auto seconds =
      std::chrono::seconds(EnvNumber("QUORL_GARBAGE_SECONDS", kSanitized ? 10 : 20));
  PtyPair pty;
  ChildProcess quorl(kQuorl, {"-com", pty.SlavePath()}, kLogNotKept);
  ASSERT_NO_FATAL_FAILURE(OpenedOn(quorl));

  StreamDigest logged;
  std::uint64_t malformed = 0;
  LineTally tally({"Rf:W:", "Rc:O:", "Rc:Cmd: ", "FixRead:SendOk: ", "FixRead: ", "try...",
                   "冲突状态变更: ", "串口多主机并发冲突", "冲突解除"});
  MemoryWatch memory(quorl.pid(), std::max<std::chrono::seconds>(2s, seconds / 4));
  const auto take = [&](const Line& entry) {
    const std::string_view line = entry.message;
    tally.Add(line);
    memory.Sample();
    const LoggedBytes read = ParseLoggedBytes(line);
    if (read.kind == LoggedBytes::Kind::kMalformed)
      ++malformed;
    logged.Add(read.bytes);
    return false;
  };

  GarbageHose hose(pty.MasterFd(), std::random_device()(), Clock::now() + seconds / 2);
  const bool running = quorl.RunsFor(seconds, take);
  const StreamDigest written = hose.Stop();
  ASSERT_TRUE(running) << "exit status " << quorl.ExitCode() << "\n" << quorl.Tail();
  ASSERT_FALSE(hose.Failed());
  // What is still on its way through the line and the log.
  quorl.ReadLines(60s, [&](const Line& entry) {
    take(entry);
    return logged.count() >= written.count();
  });

  std::printf("%lld s: %llu bytes written, %llu logged in %llu reads and %llu replies\n",
              static_cast<long long>(seconds.count()),
              static_cast<unsigned long long>(written.count()),
              static_cast<unsigned long long>(logged.count()),
              static_cast<unsigned long long>(tally["Rf:W:"]),
              static_cast<unsigned long long>(tally["Rc:O:"]));
  EXPECT_GT(written.count(), 0u);
  EXPECT_GT(tally["Rc:O:"], 0u) << "no poll collected garbage as its reply";
  EXPECT_GT(tally["冲突状态变更: "], 0u) << "no conflict";
  EXPECT_EQ(logged.count(), written.count());
  EXPECT_EQ(logged.hash(), written.hash()) << "bytes lost, added or out of order";
  EXPECT_EQ(malformed, 0u);
  EXPECT_EQ(tally.Unexpected(), "");
  EXPECT_EQ(quorl.UnstampedLines(), 0u);
  EXPECT_TRUE(quorl.Running()) << quorl.Tail();
  ExpectFlatMemory(memory);
}

}  // namespace
}  // namespace reliability
