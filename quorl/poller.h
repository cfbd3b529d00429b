#pragma once

#include <atomic>

#include "quorl/worker_context.h"
#include "support/bytes.h"
#include "support/chan.h"

namespace quorl {

// The polling worker: at every tick with the conflict flag `bp` clear, hands
// the listener the record of the next frame on `ch`, then writes the frame;
// logs the conflict notices it takes meanwhile. Returns only when `context.stop` is
// requested or a queue is closed.
void RunFR_0quorl_sendonly(support::Chan<support::Bytes>& ch, std::atomic<bool>& bp,
                           const WorkerContext& context);

}  // namespace quorl
