#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/common/pty_pair.h"
#include "tests/common/temp_dir.h"

namespace fixtures {

// A device that can be pulled out and plugged in again under the same name:
// a pseudo-terminal reached through a symbolic link, as /dev/serial/by-id
// names an adapter. The system reuses /dev/pts numbers while tests run in
// parallel, so ports are only ever opened by the link. The link lives in a
// private folder made for it, and has the folder's unique name (the lock file
// of a port outside /dev is named by the last part of its path alone), unless
// the caller names one.
class LinkedPty {
 public:
  LinkedPty() : folder_(std::in_place), link_(folder_->path() / folder_->path().filename()) {
    Plug();
  }
  // `link` is where the device appears; its folder must exist.
  explicit LinkedPty(std::filesystem::path link) : link_(std::move(link)) { Plug(); }
  ~LinkedPty() { Unplug(); }
  LinkedPty(const LinkedPty&) = delete;
  LinkedPty& operator=(const LinkedPty&) = delete;

  // The name the port under test opens.
  std::string Path() const { return link_.string(); }

  // The device on the line: write to it or read from it. Absent while unplugged.
  PtyPair* Device() { return pty_.get(); }
  PtyPair& Plugged() {
    if (!pty_)
      throw std::logic_error("the device is unplugged");
    return *pty_;
  }

  // The device is pulled: its far end closes and its name goes.
  void Unplug() {
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
    CloseObserver();
    pty_.reset();
  }

  // A new device behind the same name (a fresh pseudo-terminal).
  // `beforeLinked` gets the device's own path before the name appears: to
  // have another program take it first.
  void Plug(const std::function<void(const std::string& device)>& beforeLinked = {}) {
    Unplug();
    pty_ = std::make_unique<PtyPair>();
    // An observer opened before the port under test takes the terminal for
    // itself, so that what waits in its input queue can be seen.
    observer_ = ::open(pty_->SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (beforeLinked)
      beforeLinked(pty_->SlavePath());
    std::filesystem::create_symlink(pty_->SlavePath(), link_);
  }

  // Something else comes back under the name: the link points at `target`.
  void PlugInstead(const std::filesystem::path& target) {
    Unplug();
    std::filesystem::create_symlink(target, link_);
  }

  // Waits until the port's input queue holds `count` bytes (0: the port has
  // taken all); false when `timeout` passed first. The line hands bytes on
  // a moment after they were written, so the queue is empty for a while
  // before they show: wait for them to show before waiting for them to go.
  bool WaitInputQueue(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int waiting = 0;
      if (observer_ < 0 || ::ioctl(observer_, FIONREAD, &waiting) != 0)
        return false;
      if (static_cast<std::size_t>(waiting) == count)
        return true;
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  void CloseObserver() {
    if (observer_ >= 0)
      ::close(observer_);
    observer_ = -1;
  }

  std::optional<TempDir> folder_;  // when the link lives in a folder of its own
  const std::filesystem::path link_;
  std::unique_ptr<PtyPair> pty_;
  int observer_ = -1;
};

}  // namespace fixtures
