#pragma once

#include <atomic>

#include "quorl/worker_context.h"
#include "support/bytes.h"
#include "support/chan.h"

namespace quorl {

// The listener worker: collects the reply of every record taken from `ch`,
// logs all other traffic, and declares a multi-master conflict (sets `bp`,
// sends "ct.find@<time>") when a read begins like one of the program's own
// commands; clears it (sends "ct.cancel") at the first quiet read more than the
// clear time after the last such command. Returns only when `context.stop` is
// requested or the notice queue is closed.
void RunFR_0quorl_readonly(support::Chan<support::Bytes>& ch, std::atomic<bool>& bp,
                           const WorkerContext& context);

}  // namespace quorl
