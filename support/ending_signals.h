#pragma once

#include <functional>

namespace support {

// What the process does before it ends by a signal that asks it to end
// (SIGINT, SIGTERM, SIGHUP) or that a write to a pipe with no reader raises
// (SIGPIPE): run `beforeEnd`, then end by that same signal, as it would have
// without this, so a shell or a service manager sees the signal. `beforeEnd`
// runs on an ordinary thread of its own, not in a signal handler, so it may
// lock, allocate and make any system call.
//
// Only a signal whose action was the default one when this is called is
// taken. One that the process was started with ignored (nohup's SIGHUP, the
// SIGINT of a job a script starts in the background, a service's SIGPIPE)
// stays ignored, and is not blocked either: a blocked signal is kept pending
// even while it is ignored, and would be taken later.
//
// Call it once, before the process starts any other thread: SIGINT, SIGTERM
// and SIGHUP are blocked in the calling thread and so in every thread started
// from it later. On Windows it does nothing; the system frees a process's
// handles when it ends, Ctrl-C and a closed console included.
void RunBeforeEndingSignals(std::function<void()> beforeEnd);

}  // namespace support
