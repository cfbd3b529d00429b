#include "quorl/listener.h"

#include <string>
#include <utility>

#include "quorl/listener_pass.h"

namespace quorl {

void RunFR_0quorl_readonly(support::Chan<support::Bytes>& ch, std::atomic<bool>& bp,
                           const WorkerEnv& env) {
  listener::ConflictMonitor monitor(bp, env.timings.clearTime, [&env](std::string notice) {
    return env.notices.Send(std::move(notice));
  });
  while (!env.stop.stop_requested()) {
    if (auto record = ch.TryRecv()) {
      listener::ReplyPass(*record, env.port, env.timings.replyTimeout);
    } else if (!listener::ListeningPass(monitor, env.port)) {
      return;
    }
  }
}

}  // namespace quorl
