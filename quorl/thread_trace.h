#pragma once

namespace quorl {

// Writes the calling thread's stack frames to standard error, one per line,
// as well as the platform allows. Safe to call on the way out of a failing process.
void WriteThreadTrace();

}  // namespace quorl
