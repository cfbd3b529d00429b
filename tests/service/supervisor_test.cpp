#include "service/supervisor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using service::EventKind;

// What a run leaves behind, in the order it happened, from every thread.
class Trace {
 public:
  void Add(std::string step) {
    {
      std::lock_guard lock(mutex_);
      steps_.push_back(std::move(step));
    }
    changed_.notify_all();
  }
  std::vector<std::string> Steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  // Waits (a generous limit: a hang fails rather than blocks) for `step`.
  bool WaitFor(const std::string& step) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(
        lock, 30s, [&] { return std::find(steps_.begin(), steps_.end(), step) != steps_.end(); });
  }
  std::ptrdiff_t IndexOf(const std::string& step) const {
    std::lock_guard lock(mutex_);
    const auto it = std::find(steps_.begin(), steps_.end(), step);
    return it == steps_.end() ? -1 : it - steps_.begin();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> steps_;
};

// A quorl that writes its chunks, then ends with `status`, or, when told to
// run on, waits to be ended.
struct QuorlScript {
  std::vector<std::string> chunks;
  int status = 1;
  bool runsOn = false;
};

class FakeQuorl : public service::QuorlProcess {
 public:
  FakeQuorl(QuorlScript script, Trace& trace) : script_(std::move(script)), trace_(trace) {}

  std::size_t Read(std::span<char> buffer) override {
    if (next_ < script_.chunks.size()) {
      const std::string& chunk = script_.chunks[next_++];
      std::memcpy(buffer.data(), chunk.data(), chunk.size());  // chunks fit the buffer
      return chunk.size();
    }
    std::unique_lock lock(mutex_);
    if (script_.runsOn)
      changed_.wait(lock, [&] { return ended_; });
    trace_.Add("quorl: pipe ended");
    return 0;
  }
  void End() override {
    {
      std::lock_guard lock(mutex_);
      if (!ended_)
        trace_.Add("quorl: ended");
      ended_ = true;
    }
    changed_.notify_all();
  }
  int Wait() override { return script_.status; }

 private:
  QuorlScript script_;
  Trace& trace_;
  std::size_t next_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

// A follower that takes its input into `received` and ends when it ends,
// unless it is made to hang on, or to end by itself after some lines.
struct FollowerScript {
  bool hangsAtEnd = false;         // never ends by itself once its input closes
  std::size_t endsAfterLines = 0;  // 0: runs until its input ends
  int status = 0;
};

class FakeFollower : public service::FollowerProcess {
 public:
  // What a follower was handed; the launcher keeps it past the follower's end.
  struct Received {
    std::mutex mutex;
    std::string text;
  };

  FakeFollower(FollowerScript script, Trace& trace, std::string name,
               std::shared_ptr<Received> received)
      : script_(script), trace_(trace), name_(std::move(name)), received_(std::move(received)) {}

  support::Error Write(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    if (ended_)
      return support::Error("the pipe has ended");
    {
      std::lock_guard textLock(received_->mutex);
      received_->text += bytes;
    }
    if (script_.endsAfterLines != 0 && ++lines_ == script_.endsAfterLines) {
      ended_ = true;
      trace_.Add(name_ + ": ended by itself");
    }
    return {};
  }
  void CloseInput() override {
    trace_.Add(name_ + ": input closed");
    std::lock_guard lock(mutex_);
    if (!script_.hangsAtEnd)
      ended_ = true;
    changed_.notify_all();
  }
  std::optional<int> WaitFor(std::chrono::milliseconds limit) override {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return ended_; }))
      return std::nullopt;
    trace_.Add(name_ + ": waited for");
    return script_.status;
  }
  void End() override {
    std::lock_guard lock(mutex_);
    if (!ended_)
      trace_.Add(name_ + ": killed");
    ended_ = true;
    changed_.notify_all();
  }

 private:
  FollowerScript script_;
  Trace& trace_;
  std::string name_;
  std::shared_ptr<Received> received_;
  std::size_t lines_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

class FakeLauncher : public service::Launcher {
 public:
  explicit FakeLauncher(Trace& trace) : trace_(trace) {}

  std::unique_ptr<service::QuorlProcess> StartQuorl(support::Error* error) override {
    std::lock_guard lock(mutex_);
    if (quorls.empty()) {
      *error = support::Error("no such file");
      return nullptr;
    }
    quorlStarts.push_back(std::chrono::steady_clock::now());
    trace_.Add("quorl: started");
    auto quorl = std::make_unique<FakeQuorl>(std::move(quorls.front()), trace_);
    quorls.pop_front();
    return quorl;
  }

  std::unique_ptr<service::FollowerProcess> StartFollower(support::Error*) override {
    std::lock_guard lock(mutex_);
    const std::string name = "follower" + std::to_string(followers.size() + 1);
    trace_.Add(name + ": started");
    followers.push_back(std::make_shared<FakeFollower::Received>());
    return std::make_unique<FakeFollower>(followerScript, trace_, name, followers.back());
  }

  std::deque<QuorlScript> quorls;
  FollowerScript followerScript;
  std::vector<std::chrono::steady_clock::time_point> quorlStarts;
  std::vector<std::shared_ptr<FakeFollower::Received>> followers;  // each one's input

 private:
  Trace& trace_;
  std::mutex mutex_;
};

class SinkRecord : public service::LineSink {
 public:
  explicit SinkRecord(Trace& trace) : trace_(trace) {}
  void Write(std::string_view line) override {
    std::unique_lock lock(mutex_);
    held_.wait(lock, [&] { return !holding_; });
    text += line;
    trace_.Add("sink: " + std::string(line));
  }
  void Hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    held_.notify_all();
  }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text;
  }

 private:
  Trace& trace_;
  std::mutex mutex_;
  std::condition_variable held_;
  bool holding_ = false;
  std::string text;
};

struct EventRecord : service::ServiceEvents {
  void Report(EventKind kind, std::string_view text) override {
    std::lock_guard lock(mutex);
    events.emplace_back(kind, std::string(text));
  }
  std::size_t Count(EventKind kind, const std::string& part) {
    std::lock_guard lock(mutex);
    return std::count_if(events.begin(), events.end(), [&](const auto& e) {
      return e.first == kind && e.second.find(part) != std::string::npos;
    });
  }
  std::mutex mutex;
  std::vector<std::pair<EventKind, std::string>> events;
};

class SupervisorTest : public testing::Test {
 protected:
  // Runs the supervisor on a thread of its own; Stop() and the result from here.
  std::future<service::RunEnd> Start(bool follow) {
    supervisor = std::make_unique<service::Supervisor>(launcher, sink, events, follow, times);
    return std::async(std::launch::async, [this] { return supervisor->Run(); });
  }
  static service::RunEnd Result(std::future<service::RunEnd>& run) {
    EXPECT_EQ(run.wait_for(30s), std::future_status::ready) << "the run did not end";
    return run.get();
  }

  Trace trace;
  FakeLauncher launcher{trace};
  SinkRecord sink{trace};
  EventRecord events;
  service::SupervisorTimes times{50ms, 200ms};
  std::unique_ptr<service::Supervisor> supervisor;
};

// The adapter not there yet: quorl ends with status 1, and is started again
// after the delay, each time, its lines all kept in order.
TEST_F(SupervisorTest, StartsQuorlAgainAfterStatusOne) {
  launcher.quorls = {{{"2026/12/16 10:00:00 OpenCom:COM5:Err: gone\n"}, 1},
                     {{"2026/12/16 10:00:05 OpenCom:COM5:Err: gone\n"}, 1},
                     {{"2026/12/16 10:00:10 OpenCom:OK:\n"}, 0, true}};
  auto run = Start(false);
  ASSERT_TRUE(trace.WaitFor("sink: 2026/12/16 10:00:10 OpenCom:OK:\n"));
  supervisor->Stop();
  const service::RunEnd end = Result(run);
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(sink.Text(),
            "2026/12/16 10:00:00 OpenCom:COM5:Err: gone\n2026/12/16 10:00:05 OpenCom:COM5:Err: "
            "gone\n2026/12/16 10:00:10 OpenCom:OK:\n");
  ASSERT_EQ(launcher.quorlStarts.size(), 3u);
  for (std::size_t i = 1; i < launcher.quorlStarts.size(); ++i)
    EXPECT_GE(launcher.quorlStarts[i] - launcher.quorlStarts[i - 1], times.restartDelay);
  EXPECT_EQ(events.Count(EventKind::kWarning, "ended with status 1"), 2u);
}

// Any other end stops the service with an error for the service manager.
TEST_F(SupervisorTest, AnyOtherEndStopsTheRunWithAnError) {
  for (int status : {0, 2, 3, -1073741510}) {
    SCOPED_TRACE(status);
    Trace runTrace;
    FakeLauncher once(runTrace);
    SinkRecord kept(runTrace);
    EventRecord said;
    once.quorls = {{{"Usage of quorl.exe:\n  -baud int"}, status}, {{"never\n"}, 1}};
    const service::RunEnd end = service::Supervisor(once, kept, said, false, times).Run();
    EXPECT_FALSE(end.stopped);
    EXPECT_EQ(end.status, status);
    EXPECT_NE(end.reason.find("status " + std::to_string(status)), std::string::npos) << end.reason;
    EXPECT_EQ(once.quorlStarts.size(), 1u);
    EXPECT_EQ(kept.Text(), "Usage of quorl.exe:\n  -baud int\n");
    EXPECT_EQ(said.Count(EventKind::kError, "status " + std::to_string(status)), 1u);
  }
}

TEST_F(SupervisorTest, AQuorlThatCannotStartStopsTheRunWithAnError) {
  const service::RunEnd end = service::Supervisor(launcher, sink, events, false, times).Run();
  EXPECT_FALSE(end.stopped);
  EXPECT_NE(end.reason.find("no such file"), std::string::npos) << end.reason;
}

// A stop: quorl ended, the rest of its pipe written (a cut line with a line
// feed added) to the file and to the follower, then the follower's input
// closed, and the follower waited for as it writes its last figures.
TEST_F(SupervisorTest, AStopWritesEverythingBeforeTheFollowerEnds) {
  launcher.quorls = {{{"2026/12/16 10:00:00 a\n", "2026/12/16 10:00:01 cut"}, 1, true}};
  auto run = Start(true);
  ASSERT_TRUE(trace.WaitFor("sink: 2026/12/16 10:00:00 a\n"));
  supervisor->Stop();
  EXPECT_TRUE(Result(run).stopped);
  const std::string all = "2026/12/16 10:00:00 a\n2026/12/16 10:00:01 cut\n";
  EXPECT_EQ(sink.Text(), all);
  ASSERT_EQ(launcher.followers.size(), 1u);
  EXPECT_EQ(launcher.followers[0]->text, all);
  const std::vector<std::string> order = {"quorl: ended", "quorl: pipe ended",
                                          "sink: 2026/12/16 10:00:01 cut\n",
                                          "follower1: input closed", "follower1: waited for"};
  std::ptrdiff_t last = -1;
  for (const std::string& step : order) {
    const std::ptrdiff_t at = trace.IndexOf(step);
    EXPECT_GT(at, last) << step << " out of order in the trace";
    last = at;
  }
  EXPECT_EQ(trace.IndexOf("follower1: killed"), -1);
}

TEST_F(SupervisorTest, AFollowerThatDoesNotEndIsEndedAfterItsGrace) {
  launcher.quorls = {{{"2026/12/16 10:00:00 a\n"}, 1, true}};
  launcher.followerScript.hangsAtEnd = true;
  auto run = Start(true);
  ASSERT_TRUE(trace.WaitFor("sink: 2026/12/16 10:00:00 a\n"));
  supervisor->Stop();
  EXPECT_TRUE(Result(run).stopped);
  EXPECT_GT(trace.IndexOf("follower1: killed"), trace.IndexOf("follower1: input closed"));
  EXPECT_EQ(events.Count(EventKind::kWarning, "did not end within"), 1u);
}

// The figures cover the service's whole run: every line of each quorl goes
// to the same follower; one that ends is started again after the delay.
TEST_F(SupervisorTest, TheFollowerTakesLinesAcrossQuorlsStartsAndIsStartedAgain) {
  launcher.quorls = {{{"1\n", "2\n"}, 1}, {{"3\n"}, 1}, {{"4\n"}, 1}};
  for (int i = 5; i < 40; ++i)
    launcher.quorls.push_back({{std::to_string(i) + "\n"}, 1});
  launcher.quorls.push_back({{"last\n"}, 1, true});
  launcher.followerScript.endsAfterLines = 3;
  launcher.followerScript.status = 7;
  auto run = Start(true);
  ASSERT_TRUE(trace.WaitFor("follower2: started"));
  supervisor->Stop();
  EXPECT_TRUE(Result(run).stopped);
  ASSERT_EQ(launcher.followers.size(), 2u);
  EXPECT_EQ(launcher.followers[0]->text, "1\n2\n3\n");
  // From its start on, the second one has every line, in order; lines that
  // came while none ran are not handed to it.
  const std::string& second = launcher.followers[1]->text;
  EXPECT_FALSE(second.empty());
  EXPECT_TRUE(sink.Text().ends_with(second)) << second;
  EXPECT_EQ(events.Count(EventKind::kWarning, "ended with status 7"), 1u);
}

// A stop during the wait before quorl starts again ends it at once.
TEST_F(SupervisorTest, AStopCutsTheWaitBeforeQuorlStartsAgain) {
  times.restartDelay = std::chrono::hours(1);
  launcher.quorls = {{{"x\n"}, 1}};
  auto run = Start(false);
  ASSERT_TRUE(trace.WaitFor("sink: x\n"));
  supervisor->Stop();
  EXPECT_TRUE(Result(run).stopped);
  EXPECT_EQ(launcher.quorlStarts.size(), 1u);
}

// A log file that does not take its lines costs lines, never the reading of
// quorl's pipe: the whole pipe is read while the file's writer is held.
TEST_F(SupervisorTest, AStalledFileNeverHoldsUpQuorlsPipe) {
  const std::string line(99, 'x');
  std::vector<std::string> chunks(60'000, line + "\n");  // about 6 MB, over the queue's room
  launcher.quorls = {{chunks, 2}};
  sink.Hold();
  auto run = Start(true);
  ASSERT_TRUE(trace.WaitFor("quorl: pipe ended"));
  sink.Release();
  EXPECT_FALSE(Result(run).stopped);
  EXPECT_LT(sink.Text().size(), chunks.size() * 100);
  EXPECT_GT(sink.Text().size(), 0u);
  EXPECT_EQ(events.Count(EventKind::kWarning, "not written fast enough"), 1u);
  EXPECT_EQ(events.Count(EventKind::kWarning, "not written to the log file"), 1u);
}

}  // namespace
