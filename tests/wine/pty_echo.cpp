// The far end of a port for the Windows port tests under Wine: makes a
// pseudo-terminal, writes the path of its slave side as the first line on
// standard output (the port to open; scripts/test-windows.sh maps a COM
// number to it) and sends back every byte it receives, as a loopback plug
// does, until it is ended.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/common/pty_pair.h"

namespace {

void Echo(int master) {
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR)
      return;
    std::uint8_t buf[256];
    const ssize_t n = (p.revents & POLLIN) ? ::read(master, buf, sizeof buf) : 0;
    if (n <= 0) {
      // Nobody holds the slave side open (POLLHUP, EIO): wait for the next opener.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(master, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0)
        return;
      done += w;
    }
  }
}

}  // namespace

int main() {
  fixtures::PtyPair pty;
  std::printf("%s\n", pty.SlavePath().c_str());
  std::fflush(stdout);
  Echo(pty.MasterFd());
  return 1;
}
