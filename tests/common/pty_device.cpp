/*
 * Plays a device from a thread that the constructor starts and the destructor stops and joins. Run
 * gathers bytes, cuts off each full request, records it under the mutex for Requests and
 * WaitForRequests, and writes back what answer_ returns. Nothing here closes the descriptor, so
 * the caller keeps it open until the device is gone.
 */
#include "tests/common/pty_device.h"

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace fixtures {

PtyDevice::PtyDevice(int masterFd, std::size_t requestSize, Answer answer)
    : fd_(masterFd), requestSize_(requestSize), answer_(std::move(answer)) {
  thread_ = std::thread([this] { Run(); });
}

PtyDevice::~PtyDevice() {
  stop_ = true;
  thread_.join();
}

std::vector<support::Bytes> PtyDevice::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool PtyDevice::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void PtyDevice::Run() {
  support::Bytes pending;
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The 10 ms limit lets the loop notice stop_ on a silent line.
    if (::poll(&p, 1, 10) <= 0)
      continue;
    std::uint8_t buf[256];
    const ssize_t n = (p.revents & POLLIN) ? ::read(fd_, buf, sizeof buf) : -1;
    if (n <= 0) {
      // Nobody has the port open: the master reports a hang-up until someone does.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    pending.insert(pending.end(), buf, buf + n);
    // With a request size of 8, 20 pending bytes give two requests and leave 4 for the next read.
    // The size must be above 0, or this loop never ends.
    while (pending.size() >= requestSize_) {
      const auto cut = pending.begin() + static_cast<std::ptrdiff_t>(requestSize_);
      const support::Bytes request(pending.begin(), cut);
      pending.erase(pending.begin(), cut);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        changed_.notify_all();
      }
      // Called without the mutex, so the answer may use Requests(). A waiter can wake before the
      // reply is written.
      Reply(answer_(request));
    }
  }
}

void PtyDevice::Reply(const support::Bytes& reply) {
  std::size_t done = 0;
  while (done < reply.size()) {
    const ssize_t n = ::write(fd_, reply.data() + done, reply.size() - done);
    if (n <= 0)
      return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace fixtures
