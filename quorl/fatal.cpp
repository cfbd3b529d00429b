#include "quorl/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "quorl/thread_trace.h"
#include "serialport/exit_release.h"
#include "support/log.h"

namespace quorl {

void FatalStop(std::string_view message) {
  support::Log(message);
  std::ostringstream header;
  header << "panic: " << message << "\n\nthread " << std::this_thread::get_id() << " [running]:\n";
  support::WriteStderrLine(header.str());
  WriteThreadTrace();
  std::fflush(stderr);
  // Ending this way leaves the port's exclusive mode and lock file behind,
  // which would keep the next program off it: give them up first.
  serialport::ReleasePortsForExit();
  // No destructors and no atexit handlers: the workers may still be running.
  std::_Exit(2);
}

}  // namespace quorl
