#include <unistd.h>

#include "quorl/thread_trace.h"

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define QUORL_HAVE_BACKTRACE 1
#endif

namespace quorl {

#ifdef QUORL_HAVE_BACKTRACE

void WriteThreadTrace() {
  constexpr int kMaxFrames = 64;
  void* frames[kMaxFrames];
  const int count = ::backtrace(frames, kMaxFrames);
  // Straight to the descriptor: no allocation on the way out.
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

#else

// A C library without backtrace(): the thread header stands alone.
void WriteThreadTrace() {}

#endif

}  // namespace quorl
