// The far end of a port for the Windows port tests under Wine: makes a
// pseudo-terminal, points LINK at its slave side (Wine's registry maps a COM
// number to LINK) and sends back every byte it receives, as a loopback plug
// does, until it is ended.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "fixtures/pty_pair.h"

namespace {

// Replaces `link` in one step, so Wine never finds it missing.
void PointLink(const std::filesystem::path& link, const std::string& target) {
  const std::filesystem::path fresh = link.string() + ".new";
  std::filesystem::remove(fresh);
  std::filesystem::create_symlink(target, fresh);
  std::filesystem::rename(fresh, link);
}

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

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LINK\n", argv[0]);
    return 2;
  }
  fixtures::PtyPair pty;
  PointLink(argv[1], pty.SlavePath());
  std::fprintf(stderr, "pty_echo: %s -> %s\n", argv[1], pty.SlavePath().c_str());
  Echo(pty.MasterFd());
  return 1;
}
