#include "tests/common/stalled_line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace fixtures {

StalledLine::StalledLine(const PtyPair& pty, Fill fill) : master_(pty.MasterFd()) {
  fd_ = ::open(pty.SlavePath().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0)
    throw std::runtime_error("open " + pty.SlavePath());
  // The line hands bytes on to the far end's own buffer a moment after they
  // were written, which makes room again: full is when that has settled.
  while (TopUp() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (fill == Fill::kKeepFull)
    thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
}

StalledLine::~StalledLine() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  ::close(fd_);
}

std::size_t StalledLine::TopUp() const {
  static const std::vector<std::uint8_t> kChunk(4096, 0x55);
  std::size_t written = 0;
  for (ssize_t n = 0; (n = ::write(fd_, kChunk.data(), kChunk.size())) > 0;)
    written += static_cast<std::size_t>(n);
  return written;
}

void StalledLine::Run(const std::stop_token& stop) const {
  while (!stop.stop_requested()) {
    const bool reading = resumed_;
    pollfd p = reading ? pollfd{master_, POLLIN, 0} : pollfd{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 10) <= 0)
      continue;
    if (!reading) {
      TopUp();
      continue;
    }
    std::uint8_t sink[4096];
    if (::read(master_, sink, sizeof sink) <= 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no port side open now
  }
}

}  // namespace fixtures
