#pragma once

namespace quorl {

// Creates the hand-off queue and the conflict flag, starts the listener and
// then the poller on sp_rw and ctChan, and returns at once.
void WorkDemo1();

}  // namespace quorl
