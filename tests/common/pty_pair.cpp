#include "tests/common/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tests/common/lock_file.h"

namespace fixtures {

namespace {

// Whether a lock file names the pseudo-terminal at `slavePath`. A process whose
// port went away keeps its lock until it closes the port, while the system
// hands the number out again: a test on that number would find it taken.
bool LockedByAnother(const std::string& slavePath) {
  std::error_code ec;
  return std::filesystem::exists(LockFileOf(slavePath), ec);
}

}  // namespace

PtyPair::PtyPair() {
  // Numbers a lock file still names are held open meanwhile, so that the
  // system gives the next try another one; a few are plenty.
  constexpr int kMostSkipped = 16;
  std::vector<int> skipped;
  for (;;) {
    int slave = -1;
    char name[256] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
      std::for_each(skipped.begin(), skipped.end(), ::close);
      throw std::runtime_error("openpty");
    }
    if (!LockedByAnother(name) || static_cast<int>(skipped.size()) == kMostSkipped) {
      slavePath_ = name;
      termios tio{};
      tcgetattr(slave, &tio);
      cfmakeraw(&tio);
      tcsetattr(slave, TCSANOW, &tio);
      ::close(slave);
      break;
    }
    ::close(slave);
    skipped.push_back(master_);
  }
  std::for_each(skipped.begin(), skipped.end(), ::close);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
}

void PtyPair::Write(const support::Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0)
      throw std::runtime_error("pty write");
    done += static_cast<std::size_t>(n);
  }
}

support::Bytes PtyPair::Read(std::size_t want, std::chrono::milliseconds timeout) {
  support::Bytes out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out.size() < want) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
      break;
    std::uint8_t buf[256];
    const ssize_t n = ::read(master_, buf, std::min(sizeof buf, want - out.size()));
    if (n <= 0)
      break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

void PtyPair::Drain() {
  pollfd p{master_, POLLIN, 0};
  char buf[4096];
  while (::poll(&p, 1, 0) > 0 && ::read(master_, buf, sizeof buf) > 0) {
  }
}

void PtyPair::CloseMaster() {
  if (master_ >= 0)
    ::close(master_);
  master_ = -1;
}

}  // namespace fixtures
