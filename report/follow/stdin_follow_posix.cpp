#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "report/follow/follow_source.h"
#include "support/errno_text.h"
#include "support/owned_fd_posix.h"

namespace report {

namespace {

FollowRead Failed(int errnoValue) {
  return {FollowRead::Kind::kFailed, 0, support::Error(support::ErrnoText(errnoValue))};
}

// Reads standard input, or a pipe opened by name, as it is (a pipe, a
// terminal, a file), waiting for it in poll beside the stop request's pipe,
// so that neither holds up the other. It reads only once poll has said there
// is something: a FIFO that no writer has opened yet reads as ended.
class StdinFollower : public FollowSource {
 public:
  StdinFollower(int fd, StopRequest& stop) : fd_(fd), stop_(stop) {}
  // A pipe opened by name: closed here.
  StdinFollower(support::OwnedFd fd, StopRequest& stop)
      : fd_(fd.Get()), owned_(std::move(fd)), stop_(stop) {}

  FollowRead Read(std::span<char> buffer) override {
    pollfd input{fd_, POLLIN, 0};
    const int ready = ::poll(&input, 1, 0);
    if (ready == 0 || (ready < 0 && errno == EINTR))
      return {};
    if (ready < 0)
      return Failed(errno);  // a read now could wait for good
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0)
      return {FollowRead::Kind::kBytes, static_cast<std::size_t>(n), {}};
    if (n == 0)
      return {FollowRead::Kind::kEnded, 0, {}};
    if (errno == EINTR || errno == EAGAIN)
      return {};
    return Failed(errno);
  }

  void Wait(std::chrono::milliseconds timeout) override {
    pollfd both[] = {{fd_, POLLIN, 0}, {static_cast<int>(stop_.WaitHandle()), POLLIN, 0}};
    ::poll(both, 2, static_cast<int>(timeout.count()));
  }

 private:
  int fd_;
  support::OwnedFd owned_;  // fd_, when it was opened here
  StopRequest& stop_;
};

}  // namespace

std::unique_ptr<FollowSource> FollowStdin(std::FILE* in, StopRequest& stop) {
  return std::make_unique<StdinFollower>(::fileno(in), stop);
}

std::unique_ptr<FollowSource> FollowPipe(const std::string& path, StopRequest& stop,
                                         support::Error* error) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer, deaf to SIGTERM.
  support::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    *error = support::Error(support::ErrnoText(errno));
    return nullptr;
  }
  return std::make_unique<StdinFollower>(std::move(fd), stop);
}

}  // namespace report
