// An adapter pulled out and plugged in again, against the built program: a
// pseudo-terminal behind a link in a private folder stands for the adapter's
// name (never a /dev/pts name, which the system hands to other tests once
// quorl lets go of it). Pulling it out closes the far end and removes the
// link; plugging it in puts a new pseudo-terminal behind the same link.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "quorl/startup.h"
#include "serialport/port.h"
#include "support/bytes.h"
#include "tests/common/child_process.h"
#include "tests/common/env.h"
#include "tests/common/linked_pty.h"
#include "tests/common/log_capture.h"
#include "tests/common/memory_watch.h"
#include "tests/common/poll_frames.h"
#include "tests/common/process_counts.h"
#include "tests/common/pty_device.h"
#include "tests/common/worker_rig.h"

namespace reliability {
namespace {

using namespace std::chrono_literals;
using fixtures::ChildProcess;
using fixtures::DescriptorsOf;
using Clock = std::chrono::steady_clock;
using support::Bytes;

const std::string kQuorl = QUORL_BINARY;

// Coarse bounds around failed reads paced by the read timeout (about 200 a
// second at 9600 baud): above, reads that fail as fast as the CPU goes (a
// hundred thousand and more); below, reads that wait for the next try to open
// the port (one a second) instead of their own timeout.
constexpr double kMostFailedReadsPerSecond = 2000;
constexpr double kFewestFailedReadsPerSecond = 10;

// Growth of the program's resident memory allowed once it has settled.
constexpr std::uint64_t kRssSlackKiB = 512;

// The device's answer to a poll: its address and function code, then 21 bytes.
Bytes FullReply(const Bytes& poll) {
  Bytes reply(23, 0x5A);
  reply[0] = poll[0];
  reply[1] = poll[1];
  return reply;
}

// One time away: from the line that said the device was let go to the line
// that said it was back (or to the end), with the failed reads in between.
struct AwaySpan {
  Clock::time_point from;
  Clock::time_point to;
  std::uint64_t failedReads = 0;

  double Seconds() const { return std::chrono::duration<double>(to - from).count(); }
  double ReadsPerSecond() const { return Seconds() > 0 ? failedReads / Seconds() : 0; }
};

// quorl on an adapter that the test pulls out and plugs in; the adapter's
// device answers every poll in full. The log is read as it comes and
// accounted for, not kept: a port away logs without end.
class PluggedQuorl {
 public:
  PluggedQuorl()
      : quorl_(kQuorl, {"-com", port_.Path()}, {.env = {}, .keepStderr = false}),
        memory_(quorl_.pid(), 2s) {
    Answer();
  }

  const std::string& Path() const { return path_; }
  ChildProcess& Process() { return quorl_; }
  fixtures::LinkedPty& Port() { return port_; }

  // The adapter is pulled out, or comes back with a new device.
  void Unplug() {
    device_.reset();
    port_.Unplug();
  }
  void Plug() {
    port_.Plug();
    Answer();
  }
  // The device behind the link answers polls again (after Port().Plug...).
  void Answer() { device_.emplace(port_.Plugged().MasterFd(), 6, FullReply); }
  // Bytes on the line between polls, as a device sends them.
  void Send(const Bytes& bytes) { port_.Plugged().Write(bytes); }

  // Reads the log until a line begins with `prefix`; false after `timeout`.
  bool WaitFor(std::string_view prefix, std::chrono::milliseconds timeout) {
    return quorl_.ReadLines(timeout, [&](const ChildProcess::Line& line) {
      Account(line);
      return line.message.starts_with(prefix);
    });
  }

  // Reads the log for `period`; false when the program ended meanwhile.
  bool RunsFor(std::chrono::milliseconds period) {
    return quorl_.RunsFor(period, [&](const ChildProcess::Line& line) {
      Account(line);
      return false;
    });
  }

  // The spans away so far, the last one ended now if the port is still away.
  std::vector<AwaySpan> Spans() const {
    std::vector<AwaySpan> spans = spans_;
    if (away_) {
      spans.push_back(*away_);
      spans.back().to = Clock::now();
    }
    return spans;
  }

  const std::vector<std::string>& Lost() const { return lost_; }
  const std::vector<std::string>& Back() const { return back_; }
  const std::vector<std::string>& Replies() const { return replies_; }
  Clock::time_point LastFailedRead() const { return lastFailedRead_; }
  // The frame of every poll, written or failed, in order.
  const std::vector<std::string>& Polls() const { return polls_; }
  const std::vector<std::string>& Listened() const { return listened_; }
  std::uint64_t FailedReadsNaming(std::string_view text) const {
    return failedReadsNaming_.count(std::string(text)) ? failedReadsNaming_.at(std::string(text))
                                                       : 0;
  }
  // Lines of no kind the program logs on this port, and Back lines out of turn.
  const std::vector<std::string>& Unexpected() const { return unexpected_; }
  void CountFailedReadsNaming(std::string text) { failedReadsNaming_[std::move(text)] = 0; }

  void ExpectFlatMemory() const {
    const fixtures::MemoryWatch::Figures rss = memory_.ResidentKiB();
    std::printf("quorl VmRSS: %llu KiB settled, %llu KiB peak after\n",
                static_cast<unsigned long long>(rss.settled),
                static_cast<unsigned long long>(rss.peak));
    if (fixtures::kSanitized)
      return;  // the sanitizers' allocators hold freed memory back for a while
    ASSERT_TRUE(memory_.Settled()) << "no sample after settling";
    EXPECT_LE(rss.peak, rss.settled + kRssSlackKiB) << "resident memory grew";
  }

 private:
  void Account(const ChildProcess::Line& line) {
    memory_.Sample();
    const std::string message(line.message);
    if (message.starts_with("OpenCom:Lost:")) {
      if (away_)
        unexpected_.push_back("a second loss while away: " + message);
      away_ = AwaySpan{line.arrived, line.arrived};
      lost_.push_back(message);
    } else if (message.starts_with("OpenCom:Back:")) {
      if (!away_) {
        unexpected_.push_back("back without a loss: " + message);
      } else {
        away_->to = line.arrived;
        spans_.push_back(*away_);
        away_.reset();
      }
      back_.push_back(message);
    } else if (message.starts_with("Rf:E: ")) {
      if (!away_)
        unexpected_.push_back("a failed read with the port there: " + message);
      else
        ++away_->failedReads;
      lastFailedRead_ = line.arrived;
      if (message.size() == 6)
        unexpected_.push_back("a failed read without the port's message");
      for (auto& [text, count] : failedReadsNaming_)
        count += message.find(text) != std::string::npos ? 1 : 0;
    } else if (message.starts_with("FixRead:SendOk: 6 ")) {
      polls_.push_back(message.substr(18));
    } else if (message.starts_with("FixRead:SendErr: ")) {
      if (!away_)
        unexpected_.push_back("a failed poll with the port there: " + message);
      polls_.push_back(message.substr(17, 12));
    } else if (message.starts_with("Rc:O:")) {
      replies_.push_back(message);
    } else if (message.starts_with("Rf:W:")) {
      listened_.push_back(message);
    } else if (!IsRoutine(message)) {
      unexpected_.push_back(message);
    }
  }

  // The lines of a tick, whether the port is there or not, and of a start.
  static bool IsRoutine(std::string_view message) {
    for (std::string_view kind : {"try...", "FixRead: ", "Rc:Cmd: ", "OpenCom:OK:"}) {
      if (message.starts_with(kind))
        return true;
    }
    return false;
  }

  fixtures::LinkedPty port_;
  const std::string path_ = port_.Path();
  std::optional<fixtures::PtyDevice> device_;  // before port_ in teardown: it uses its far end
  ChildProcess quorl_;
  fixtures::MemoryWatch memory_;
  std::optional<AwaySpan> away_;
  std::vector<AwaySpan> spans_;
  std::vector<std::string> lost_, back_, replies_, polls_, listened_, unexpected_;
  std::map<std::string, std::uint64_t> failedReadsNaming_;
  Clock::time_point lastFailedRead_{};
};

// Every tick polls with the next frame of the table, away or not: the poll
// counter carries on, and nothing is retried.
void ExpectPollsInTableOrder(const PluggedQuorl& run) {
  ASSERT_GE(run.Polls().size(), 2u);
  for (std::size_t k = 0; k < run.Polls().size(); ++k)
    EXPECT_EQ(run.Polls()[k], fixtures::kPollFrames[k % 16]) << "poll " << k;
}

void ExpectPacedWhileAway(const PluggedQuorl& run) {
  for (const AwaySpan& span : run.Spans()) {
    std::printf("away %.2f s: %llu failed reads, %.0f a second\n", span.Seconds(),
                static_cast<unsigned long long>(span.failedReads), span.ReadsPerSecond());
    if (span.Seconds() < 0.5)
      continue;  // too short to tell a rate
    EXPECT_GT(span.ReadsPerSecond(), kFewestFailedReadsPerSecond)
        << "reads while away did not end at their timeout";
    EXPECT_LT(span.ReadsPerSecond(), kMostFailedReadsPerSecond) << "failed reads were not paced";
  }
}

// After a return: the next poll reaches the new device and its reply is
// logged, and so is what the device sends between polls.
void ExpectTheNewDeviceUsed(PluggedQuorl& run) {
  const std::size_t replies = run.Replies().size();
  ASSERT_TRUE(run.WaitFor("Rc:O:", 10s)) << run.Process().Tail();
  ASSERT_EQ(run.Replies().size(), replies + 1);
  const std::string& reply = run.Replies().back();
  // Rc:O:<address and function>=<the 23 bytes of FullReply>.
  ASSERT_EQ(reply.size(), 5 + 4 + 1 + 46) << reply;
  EXPECT_EQ(reply.substr(10, 4), reply.substr(5, 4)) << reply;
  std::string rest;  // the 21 bytes after the address and function code
  for (int k = 0; k < 21; ++k)
    rest += "5a";
  EXPECT_EQ(reply.substr(14), rest) << reply;
  run.Send({0x55, 0xAA, 0x33});
  ASSERT_TRUE(run.WaitFor("Rf:W:3<55aa33", 10s)) << run.Process().Tail();
}

TEST(Reattach, UnpluggedAdapterIsLetGoAndTheOneThatComesBackIsUsedTwice) {
  PluggedQuorl run;
  ASSERT_TRUE(run.WaitFor("OpenCom:OK:", 30s)) << run.Process().Tail();
  ASSERT_TRUE(run.WaitFor("Rc:O:", 10s)) << run.Process().Tail();
  const int descriptors = DescriptorsOf(run.Process().pid());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    run.Unplug();
    ASSERT_TRUE(run.WaitFor("OpenCom:Lost:", 10s)) << run.Process().Tail();
    ASSERT_TRUE(run.RunsFor(1500ms)) << run.Process().Tail();
    run.Plug();
    ASSERT_TRUE(run.WaitFor("OpenCom:Back:", 10s)) << run.Process().Tail();
    ASSERT_NO_FATAL_FAILURE(ExpectTheNewDeviceUsed(run));
  }

  EXPECT_EQ(run.Lost().size(), 2u);
  EXPECT_EQ(run.Back(), std::vector<std::string>(2, "OpenCom:Back:&{" + run.Path() + " 9600 5ms}"));
  EXPECT_EQ(run.Unexpected(), std::vector<std::string>{});
  ExpectPacedWhileAway(run);
  ExpectPollsInTableOrder(run);
  EXPECT_EQ(DescriptorsOf(run.Process().pid()), descriptors) << "descriptors leaked";
  EXPECT_EQ(run.Process().UnstampedLines(), 0u);
  EXPECT_EQ(run.Process().StdoutBytes(), 0u);
}

// What goes wrong while the port is away, from a port in use to where the
// fault leaves it; whether the port is back and in use at the end.
struct AwayFault {
  const char* name;
  std::function<void(PluggedQuorl&)> play;
  bool endsBack;
  friend void PrintTo(const AwayFault& fault, std::ostream* os) { *os << fault.name; }
};

class AwayFaults : public ::testing::TestWithParam<AwayFault> {};

TEST_P(AwayFaults, LogAtTheReadRhythmAndTheProgramWorksOn) {
  PluggedQuorl run;
  ASSERT_TRUE(run.WaitFor("OpenCom:OK:", 30s)) << run.Process().Tail();
  ASSERT_TRUE(run.WaitFor("Rc:O:", 10s)) << run.Process().Tail();
  const int descriptors = DescriptorsOf(run.Process().pid());

  ASSERT_NO_FATAL_FAILURE(GetParam().play(run));
  if (GetParam().endsBack) {
    if (run.Lost().size() > run.Back().size()) {
      ASSERT_TRUE(run.WaitFor("OpenCom:Back:", 10s)) << run.Process().Tail();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTheNewDeviceUsed(run));
    EXPECT_EQ(DescriptorsOf(run.Process().pid()), descriptors) << "descriptors leaked";
  } else {
    EXPECT_EQ(run.Back().size(), 0u);
  }

  EXPECT_TRUE(run.Process().Running()) << run.Process().Tail();
  EXPECT_GE(run.Lost().size(), 1u);
  EXPECT_EQ(run.Unexpected(), std::vector<std::string>{});
  ExpectPacedWhileAway(run);
  ExpectPollsInTableOrder(run);
  EXPECT_EQ(run.Process().UnstampedLines(), 0u);
  EXPECT_EQ(run.Process().StdoutBytes(), 0u);
  run.ExpectFlatMemory();
}

void NeverReturns(PluggedQuorl& run) {
  run.CountFailedReadsNaming(": the port is away");
  run.CountFailedReadsNaming(": the port is away (");  // only a refused try says why
  run.Unplug();
  ASSERT_TRUE(run.RunsFor(5s)) << run.Process().Tail();
  EXPECT_EQ(run.Lost().size(), 1u);
  // The ticks went on failing, each with its own frame, and so did the reads.
  EXPECT_GE(run.Polls().size(), 3u);
  EXPECT_GT(run.LastFailedRead(), Clock::now() - 1s) << "the listener stopped";
  EXPECT_GT(run.FailedReadsNaming(": the port is away"), 0u);
  EXPECT_EQ(run.FailedReadsNaming(": the port is away ("), 0u);
}

void FlapsEverySecond(PluggedQuorl& run) {
  for (int k = 0; k < 4; ++k) {
    run.Unplug();
    ASSERT_TRUE(run.RunsFor(1s)) << run.Process().Tail();
    run.Plug();
    ASSERT_TRUE(run.RunsFor(1s)) << run.Process().Tail();
  }
}

void ComesBackAsAPlainFile(PluggedQuorl& run) {
  const std::filesystem::path file = std::filesystem::path(run.Path()).parent_path() / "file";
  std::ofstream(file) << "not a port";
  run.CountFailedReadsNaming("not a terminal");
  run.Unplug();
  run.Port().PlugInstead(file);
  ASSERT_TRUE(run.RunsFor(2500ms)) << run.Process().Tail();
  EXPECT_EQ(run.Back().size(), 0u);
  EXPECT_GT(run.FailedReadsNaming("not a terminal"), 0u);
  run.Plug();
}

// Another program takes the port as it comes back: quorl does not force it,
// and takes it once the other lets go.
void ComesBackHeldByAnotherProgram(PluggedQuorl& run) {
  run.CountFailedReadsNaming("in use");
  run.Unplug();
  std::shared_ptr<serialport::PortStream> holder;
  run.Port().Plug([&](const std::string& device) {
    auto [stream, err] = serialport::openPortStream({device, 9600, 5ms});
    ASSERT_FALSE(err) << err.Message();
    holder = stream;
  });
  run.Answer();
  ASSERT_TRUE(run.RunsFor(2500ms)) << run.Process().Tail();
  EXPECT_EQ(run.Back().size(), 0u) << "the port was taken from its holder";
  EXPECT_GT(run.FailedReadsNaming("in use"), 0u);
  ASSERT_NE(holder, nullptr);
  EXPECT_FALSE(holder->Close());
}

INSTANTIATE_TEST_SUITE_P(Program, AwayFaults,
                         ::testing::Values(AwayFault{"NeverReturns", NeverReturns, false},
                                           AwayFault{"FlapsEverySecond", FlapsEverySecond, true},
                                           AwayFault{"ComesBackAsAPlainFile", ComesBackAsAPlainFile,
                                                     true},
                                           AwayFault{"ComesBackHeldByAnotherProgram",
                                                     ComesBackHeldByAnotherProgram, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's start-up and workers in this process, with a retry period of
// a millisecond instead of the program's second, so that hundreds of returns
// pass in a few seconds: no descriptor and no memory may stay behind.
TEST(Reattach, ManyReturnsLeaveNoDescriptorAndNoMemoryBehind) {
  const auto seconds = std::chrono::seconds(fixtures::kSanitized ? 3 : 6);
  fixtures::LinkedPty port;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t lost = 0, back = 0;
  fixtures::LogCapture log(
      [&](std::string_view message) {
        std::lock_guard lock(mutex);
        lost += message.starts_with("OpenCom:Lost:") ? 1 : 0;
        back += message.starts_with("OpenCom:Back:") ? 1 : 0;
        changed.notify_all();
      },
      fixtures::LogCapture::Keep::kNone);
  const auto events = [&](std::size_t wantLost, std::size_t wantBack) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return lost >= wantLost && back >= wantBack; });
  };

  const quorl::WorkPort work = quorl::OpenWorkPort({port.Path(), 9600}, serialport::openPortStream);
  ASSERT_NE(work.stream, nullptr);
  quorl::WatchWorkPort(work, 1ms);
  const int descriptors = DescriptorsOf(::getpid());
  fixtures::WorkerRig workers(*work.stream, fixtures::kFastTimings);
  workers.StartListener();
  workers.StartPoller();

  fixtures::MemoryWatch memory(::getpid(), seconds / 3);
  std::size_t cycles = 0;
  for (const auto end = Clock::now() + seconds; Clock::now() < end; ++cycles) {
    port.Unplug();
    ASSERT_TRUE(events(cycles + 1, cycles)) << "cycle " << cycles << ": not let go";
    port.Plug();
    ASSERT_TRUE(events(cycles + 1, cycles + 1)) << "cycle " << cycles << ": not back";
    memory.Sample();
  }
  workers.Stop();

  const fixtures::MemoryWatch::Figures heap = memory.HeapBytes();
  const fixtures::MemoryWatch::Figures rss = memory.ResidentKiB();
  std::printf(
      "%zu returns; heap in use %llu B settled, %llu B peak after; VmRSS %llu KiB, %llu KiB\n",
      cycles, static_cast<unsigned long long>(heap.settled),
      static_cast<unsigned long long>(heap.peak), static_cast<unsigned long long>(rss.settled),
      static_cast<unsigned long long>(rss.peak));
  EXPECT_GE(cycles, 20u);
  EXPECT_EQ(DescriptorsOf(::getpid()), descriptors) << "descriptors leaked";
  if (!fixtures::kSanitized) {
    ASSERT_TRUE(memory.Settled());
    // A little room for the allocator's own bookkeeping, none for a return's worth.
    EXPECT_LE(heap.peak, heap.settled + 64 * 1024) << "heap in use grew";
    EXPECT_LE(rss.peak, rss.settled + kRssSlackKiB) << "resident memory grew";
  }
  EXPECT_FALSE(work.stream->Close());
}

}  // namespace
}  // namespace reliability
