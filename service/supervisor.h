#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "service/line_queue.h"
#include "service/line_sink.h"
#include "service/processes.h"
#include "service/service_events.h"
#include "service/stop_flag.h"

namespace service {

struct SupervisorTimes {
  // Before quorl starts again after status 1 (its port not there yet), and
  // before the follower starts again after it ended.
  std::chrono::milliseconds restartDelay{5000};
  // How long a stop waits for the follower's last figures once its input
  // has ended, and for a follower that takes no more lines.
  std::chrono::milliseconds followerGrace{4000};
};

// How a run ended.
struct RunEnd {
  bool stopped = false;  // by Stop(); otherwise quorl ended as it may not
  int status = 0;        // quorl's exit status, when it was not stopped
  std::string reason;    // for the service manager's record, when not stopped
};

// What the service does while it runs: starts quorl, hands each of its
// lines, as soon as it is whole, to the sink and to the follower (when there
// is one), and starts quorl again after status 1. Reading quorl's standard
// error waits on nothing else: the sink and the follower are fed by threads
// of their own through queues that drop lines rather than wait.
//
// A stop ends quorl, reads what is left in its pipe and hands it on (a last
// line cut short with a line feed added), waits until the sink has written
// every line, then closes the follower's input and waits for its last write
// of the figures; a follower that does not end within its grace is ended.
class Supervisor {
 public:
  Supervisor(Launcher& launcher, LineSink& sink, ServiceEvents& events, bool follow,
             SupervisorTimes times = {});
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;
  ~Supervisor();

  // Runs until Stop(), or until quorl ends with a status other than 1 or
  // cannot be started.
  RunEnd Run();
  // From any thread: Run() then ends as above.
  void Stop();

 private:
  // Queued lines a writer may fall behind by before lines are dropped.
  static constexpr std::size_t kQueueBytes = std::size_t{4} * 1024 * 1024;

  RunEnd Supervise();
  void Pump(QuorlProcess& quorl);
  void Hand(std::string line);
  void WriteLines();
  void FeedFollower();
  std::shared_ptr<FollowerProcess> StartFollower();
  void StopFollower();
  void ReportDropped();

  Launcher& launcher_;
  LineSink& sink_;
  ServiceEvents& events_;
  const bool follow_;
  const SupervisorTimes times_;
  StopFlag stop_;

  std::mutex quorlMutex_;
  QuorlProcess* quorl_ = nullptr;  // the one running, for Stop()

  LineQueue sinkLines_{kQueueBytes};
  LineQueue followerLines_{kQueueBytes};
  bool sinkDropReported_ = false;      // by the reading thread only
  bool followerDropReported_ = false;  // by the reading thread only

  std::mutex followerMutex_;
  std::condition_variable followerChanged_;
  std::shared_ptr<FollowerProcess> follower_;  // under followerMutex_
  bool inputClosed_ = false;                   // under followerMutex_: the feeder is done
  std::atomic<bool> followerStopping_ = false;

  std::thread sinkThread_;
  std::thread followerThread_;
};

}  // namespace service
