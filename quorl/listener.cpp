/*
 * Runs the listener's passes in a loop on one port, taking a waiting hand-off record before any
 * listening read.
 */
#include "quorl/listener.h"

#include <string>
#include <utility>

#include "quorl/listener_pass.h"

namespace quorl {

void RunFR_0quorl_readonly(support::Chan<support::Bytes>& ch, std::atomic<bool>& bp,
                           const WorkerContext& context) {
  listener::ConflictMonitor monitor(bp, context.timings.clearTime, [&context](std::string notice) {
    return context.notices.Send(std::move(notice));
  });
  while (!context.stop.stop_requested()) {
    if (auto record = ch.TryRecv()) {
      listener::ReplyPass(*record, context.port, context.timings.replyTimeout);
    } else if (!listener::ListeningPass(monitor, context.port)) {
      // The notice queue is closed, so no conflict could be announced any more.
      return;
    }
  }
}

}  // namespace quorl
