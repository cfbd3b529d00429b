#pragma once

namespace quorl {

// Creates the hand-off queue and the conflict flag, starts the listener and
// then the poller on sp_rw and ctChan, and returns at once. The workers need an
// open port: with sp_rw absent nothing is started, and what the program does
// then is start-up's decision.
void WorkDemo1();

}  // namespace quorl
