#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "report/follow/file_watch.h"
#include "support/owned_fd_posix.h"

namespace report {

struct FileWatch::State {
  std::string path;
  support::OwnedFd inotify;  // none when the system gave none
  int fileWatch = -1;        // the watch on the file itself, while there is one
};

namespace {

// In the folder only names come and go: a write to another file there does
// not wake the follower.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;

// After a change, how long more changes are gathered before the wait ends:
// quorl writes a poll's lines, or a failing port's, in quick runs, each a
// wake-up otherwise; still short beside a rotation's copy.
constexpr int kGatherMilliseconds = 10;

// Reads the events that woke the wait: which they were does not matter, the
// follower looks at the file anyway.
void Drain(int fd) {
  alignas(inotify_event) char events[4096];
  while (::read(fd, events, sizeof events) > 0) {
  }
}

}  // namespace

FileWatch::FileWatch(const std::string& path) : state_(std::make_unique<State>()) {
  state_->path = path;
  state_->inotify = support::OwnedFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!state_->inotify)
    return;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // A folder that is not there (yet) leaves the follower looking.
  ::inotify_add_watch(state_->inotify.Get(), folder.empty() ? "." : folder.c_str(), kFolderEvents);
  WatchFile();
}

FileWatch::~FileWatch() = default;

void FileWatch::WatchFile() {
  const int fd = state_->inotify.Get();
  if (fd < 0)
    return;
  if (state_->fileWatch >= 0)
    ::inotify_rm_watch(fd, state_->fileWatch);  // gone already when the file was removed
  state_->fileWatch = ::inotify_add_watch(fd, state_->path.c_str(), kFileEvents);
}

void FileWatch::Wait(std::chrono::milliseconds timeout, StopRequest& stop) {
  const int fd = state_->inotify.Get();
  if (fd < 0) {
    stop.Sleep(timeout);
    return;
  }
  pollfd both[] = {{fd, POLLIN, 0}, {static_cast<int>(stop.WaitHandle()), POLLIN, 0}};
  if (::poll(both, 2, static_cast<int>(timeout.count())) <= 0 || (both[0].revents & POLLIN) == 0)
    return;
  stop.Sleep(std::chrono::milliseconds(kGatherMilliseconds));
  Drain(fd);
}

}  // namespace report
