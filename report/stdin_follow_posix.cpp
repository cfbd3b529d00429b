#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "report/follow_source.h"
#include "support/errno_text.h"

namespace report {

namespace {

// Reads standard input as it is (a pipe, a terminal, a file), waiting for it
// in poll beside the stop request's pipe, so that neither holds up the other.
class StdinFollower : public FollowSource {
 public:
  StdinFollower(int fd, StopRequest& stop) : fd_(fd), stop_(stop) {}

  FollowRead Read(std::span<char> buffer) override {
    pollfd input{fd_, POLLIN, 0};
    if (::poll(&input, 1, 0) == 0)
      return {};
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0)
      return {FollowRead::Kind::kBytes, static_cast<std::size_t>(n), {}};
    if (n == 0)
      return {FollowRead::Kind::kEnded, 0, {}};
    if (errno == EINTR || errno == EAGAIN)
      return {};
    return {FollowRead::Kind::kFailed, 0, support::Error(support::ErrnoText(errno))};
  }

  void Wait(std::chrono::milliseconds timeout) override {
    pollfd both[] = {{fd_, POLLIN, 0}, {static_cast<int>(stop_.WaitHandle()), POLLIN, 0}};
    ::poll(both, 2, static_cast<int>(timeout.count()));
  }

 private:
  int fd_;
  StopRequest& stop_;
};

}  // namespace

std::unique_ptr<FollowSource> FollowStdin(std::FILE* in, StopRequest& stop) {
  return std::make_unique<StdinFollower>(::fileno(in), stop);
}

}  // namespace report
