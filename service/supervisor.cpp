/*
 * Keeps quorl running and passes its lines on through two bounded queues. The thread in Run()
 * starts quorl, reads its output and hands each line to both queues; one thread empties the first
 * into the sink, and a second one, if wanted, feeds the follower and restarts it. The end goes in
 * order: quorl, then the sink's queue to its last line, then the follower. Stop() only raises a
 * flag and ends quorl, which makes the reading loop return.
 */
#include "service/supervisor.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>

#include "service/line_assembly.h"

namespace service {

namespace {

using Clock = std::chrono::steady_clock;

// Whole seconds, cut off and not rounded: 5900 ms gives 5.
std::int64_t Seconds(std::chrono::milliseconds t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t).count();
}

}  // namespace

Supervisor::Supervisor(Launcher& launcher, LineSink& sink, ServiceEvents& events, bool follow,
                       SupervisorTimes times)
    : launcher_(launcher), sink_(sink), events_(events), follow_(follow), times_(times) {}

// The queues are closed before the joins, as a thread waiting in Pop() would otherwise not return.
Supervisor::~Supervisor() {
  // Run() joins them; this is for a Run() that never came.
  sinkLines_.Close();
  followerLines_.Close();
  if (sinkThread_.joinable())
    sinkThread_.join();
  if (followerThread_.joinable())
    followerThread_.join();
}

RunEnd Supervisor::Run() {
  sinkThread_ = std::thread([this] { WriteLines(); });
  if (follow_) {
    // Started before quorl, so that it reads the run's first line.
    std::shared_ptr<FollowerProcess> follower = StartFollower();
    {
      std::lock_guard lock(followerMutex_);
      follower_ = std::move(follower);
    }
    followerThread_ = std::thread([this] { FeedFollower(); });
  }
  RunEnd end = Supervise();
  // Every line quorl wrote is in its file before the follower's input ends.
  sinkLines_.Close();
  // A closed queue still gives out what it holds, so this returns when the last line has been
  // written to the sink.
  sinkThread_.join();
  if (follow_)
    StopFollower();
  ReportDropped();
  return end;
}

void Supervisor::Stop() {
  // The flag goes up before the mutex is taken. If quorl_ is set by then, it is ended here; if
  // not, Supervise() sees the flag right after setting it. In either order a quorl that was just
  // starting is ended.
  stop_.Request();
  std::lock_guard lock(quorlMutex_);
  if (quorl_)
    quorl_->End();
}

RunEnd Supervisor::Supervise() {
  while (!stop_.Requested()) {
    support::Error error;
    std::unique_ptr<QuorlProcess> quorl = launcher_.StartQuorl(&error);
    // A start that fails ends the run without another try; only status 1 of a quorl that did start
    // leads to a new one.
    if (!quorl) {
      const std::string reason = fmt::format("cannot start quorl.exe: {}", error.Message());
      events_.Report(EventKind::kError, reason);
      return {false, -1, reason};
    }
    {
      std::lock_guard lock(quorlMutex_);
      quorl_ = quorl.get();
      if (stop_.Requested())  // asked for while it started
        quorl->End();
    }
    // Returns when quorl's output has ended, so all its lines are in the queues or counted as
    // dropped before the status is asked for.
    Pump(*quorl);
    const int status = quorl->Wait();
    {
      std::lock_guard lock(quorlMutex_);
      // Cleared under the mutex before `quorl` is destroyed, so Stop() cannot call End() on an
      // object that is gone.
      quorl_ = nullptr;
    }
    // Comes before the look at the status, which after End() says nothing about quorl itself.
    if (stop_.Requested())
      break;
    if (status != 1) {
      const std::string reason =
          fmt::format("quorl ended with status {}; the service stops", status);
      events_.Report(EventKind::kError, reason);
      return {false, status, reason};
    }
    events_.Report(EventKind::kWarning,
                   fmt::format("quorl ended with status 1 (its port is not there or would not "
                               "open); it starts again in {} s",
                               Seconds(times_.restartDelay)));
    // A stop cuts the delay short, and then no new quorl is started.
    if (stop_.WaitFor(times_.restartDelay))
      break;
  }
  return {true, 0, {}};
}

void Supervisor::Pump(QuorlProcess& quorl) {
  // New for each quorl, so that an unfinished line of one is not joined to the first of the next.
  LineAssembly assembly;
  std::array<char, 4096> buffer;
  for (std::size_t n; (n = quorl.Read(buffer)) > 0;)
    for (std::string& line : assembly.Feed(std::string_view(buffer.data(), n)))
      Hand(std::move(line));
  if (std::optional<std::string> last = assembly.Finish())
    Hand(std::move(*last));
}

void Supervisor::Hand(std::string line) {
  // The follower gets a copy and the sink the line itself, so this push has to come first. The two
  // are independent: a full follower queue does not keep the line from the log. Each warning is
  // given once in a run; ReportDropped() gives the totals.
  if (follow_ && !followerLines_.Push(line) && !followerDropReported_) {
    followerDropReported_ = true;
    events_.Report(EventKind::kWarning,
                   "the follower (quorl-report.exe) does not keep up: lines are not handed to it");
  }
  if (!sinkLines_.Push(std::move(line)) && !sinkDropReported_) {
    sinkDropReported_ = true;
    events_.Report(EventKind::kWarning,
                   "quorl's log file is not written fast enough: lines are lost");
  }
}

void Supervisor::WriteLines() {
  // Ends when the queue is closed and empty.
  while (std::optional<std::string> line = sinkLines_.Pop())
    sink_.Write(*line);
}

std::shared_ptr<FollowerProcess> Supervisor::StartFollower() {
  support::Error error;
  std::unique_ptr<FollowerProcess> follower = launcher_.StartFollower(&error);
  if (!follower)
    events_.Report(EventKind::kError,
                   fmt::format("cannot start the follower (quorl-report.exe): {}; it is tried "
                               "again in {} s",
                               error.Message(), Seconds(times_.restartDelay)));
  // Null after a failure, which the feeding thread takes as a reason to try later. Shared, because
  // StopFollower() may have to end the process while that thread is writing to it.
  return follower;
}

void Supervisor::FeedFollower() {
  std::unique_lock lock(followerMutex_);
  // The thread works on its own copy, so Write() runs without the mutex; otherwise a write that
  // hangs would keep StopFollower() from reaching the process to end it.
  std::shared_ptr<FollowerProcess> follower = follower_;
  lock.unlock();
  Clock::time_point startAgain = Clock::now() + times_.restartDelay;
  while (std::optional<std::string> line = followerLines_.Pop()) {
    // Looked at only when a line arrives, so a quiet bus delays the new start. Lines popped before
    // then are let go and not kept for the next follower.
    if (!follower && Clock::now() >= startAgain) {
      follower = StartFollower();
      startAgain = Clock::now() + times_.restartDelay;
      lock.lock();
      follower_ = follower;
      lock.unlock();
    }
    // Written, or nobody to write to: the next line.
    if (!follower || !follower->Write(*line))
      continue;
    // Its input is gone: it has ended, or was ended by a stop.
    follower->End();
    // During a stop the end is expected: no waiting, no warning.
    if (!followerStopping_) {
      const std::optional<int> status = follower->WaitFor(times_.followerGrace);
      events_.Report(EventKind::kWarning,
                     fmt::format("the follower (quorl-report.exe) ended{}; it starts again in {} s",
                                 status ? fmt::format(" with status {}", *status) : "",
                                 Seconds(times_.restartDelay)));
    }
    follower.reset();
    startAgain = Clock::now() + times_.restartDelay;
    lock.lock();
    follower_ = nullptr;
    lock.unlock();
  }
  // The queue is closed and empty here, so the follower has been given its lines before its input
  // ends.
  if (follower)
    follower->CloseInput();
  lock.lock();
  // Set even when there is no follower, because StopFollower() waits for it either way.
  inputClosed_ = true;
  lock.unlock();
  followerChanged_.notify_all();
}

void Supervisor::StopFollower() {
  // One deadline for both waits: if the grace were 10 s and the last lines took 4 s, 6 s would be
  // left for the follower to end.
  const Clock::time_point deadline = Clock::now() + times_.followerGrace;
  // Set before anything is closed or ended, so that a write failing because of the End() below is
  // not reported as a follower that ended by itself.
  followerStopping_ = true;
  followerLines_.Close();
  std::unique_lock lock(followerMutex_);
  const bool closed = followerChanged_.wait_until(lock, deadline, [&] { return inputClosed_; });
  // The copy keeps the object alive after the unlock, even if the feeding thread lets go of its
  // own.
  std::shared_ptr<FollowerProcess> follower = follower_;
  lock.unlock();
  if (follower && !closed) {
    // Stuck in a write: it takes no more lines, so its figures are lost anyway.
    follower->End();
    events_.Report(EventKind::kWarning,
                   "the follower (quorl-report.exe) took no more lines at the stop and was ended");
  } else if (follower) {
    // Not below zero: the deadline may have passed since the first wait.
    const auto left =
        std::max(std::chrono::milliseconds(0),
                 std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!follower->WaitFor(left)) {
      follower->End();
      events_.Report(EventKind::kWarning,
                     fmt::format("the follower (quorl-report.exe) did not end within {} s of its "
                                 "input's end and was ended: its last figures may be missing",
                                 Seconds(times_.followerGrace)));
    }
  }
  // Comes last, when the thread can no longer hang in a write: its input has been closed, or its
  // process ended.
  followerThread_.join();
}

// Called after the reading loop is over, so nothing is pushed any more and the counts are final.
void Supervisor::ReportDropped() {
  const std::uint64_t sink = sinkLines_.Dropped();
  const std::uint64_t follower = followerLines_.Dropped();
  if (sink > 0 || follower > 0)
    events_.Report(EventKind::kWarning,
                   fmt::format("lines lost in this run: {} not written to the log file, {} not "
                               "handed to the follower",
                               sink, follower));
}

}  // namespace service
