#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "serialport/device_handle_posix.h"
#include "serialport/device_path_posix.h"
#include "serialport/line_settings_posix.h"
#include "serialport/port.h"
#include "serialport/port_posix.h"
#include "serialport/posix_driver.h"
#include "serialport/system_error_posix.h"

namespace serialport {
namespace {

using detail::DeviceHandle;
using detail::SystemError;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// How long a wait in poll() may go before it looks whether the port was
// closed meanwhile; a Close waits at most this long for a blocked Write.
constexpr milliseconds kCloseCheckInterval{50};

// The time limit of one Read: readTimeout in whole milliseconds, at least one,
// and at most what poll() can be given, which keeps deadlines far from overflow.
milliseconds ReadTimeoutOf(const PortConfig& config) {
  const auto ms = std::chrono::duration_cast<milliseconds>(config.readTimeout);
  return std::clamp(ms, milliseconds{1}, milliseconds{std::numeric_limits<int>::max()});
}

class PosixPortStream final : public PortStream {
 public:
  PosixPortStream(DeviceHandle device, std::string path, milliseconds readTimeout)
      : device_(std::move(device)), path_(std::move(path)), readTimeout_(readTimeout) {}

  ~PosixPortStream() override {
    if (open_)
      Close();
  }

  support::Error Close() override {
    if (!open_.exchange(false))
      return support::Error("close " + path_ + ": the port is already closed");
    // A Read or Write under way sees the flag within one wait and lets go.
    std::scoped_lock lock(readMutex_, writeMutex_);
    return device_.Release();
  }

  IoResult Read(std::span<std::uint8_t> buffer) override {
    std::lock_guard lock(readMutex_);
    if (!open_)
      return {0, ClosedError("read")};
    if (deferredReadError_)
      return {0, std::exchange(deferredReadError_, support::Error())};
    if (buffer.empty())
      return {};
    const auto deadline = Clock::now() + readTimeout_;
    std::size_t count = 0;
    for (;;) {
      // Waiting first costs a quiet line one system call per Read; bytes
      // already waiting end the wait at once.
      auto [revents, err] = WaitFor(POLLIN, deadline, "read");
      if (err || revents == 0)
        return EndRead(count, std::move(err));
      const ssize_t n = ::read(device_.fd(), buffer.data() + count, buffer.size() - count);
      if (n > 0) {
        count += static_cast<std::size_t>(n);
        if (count == buffer.size())
          return {count, {}};
      } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
        // Reported ready (a hang-up counts) yet nothing to read: the device is
        // gone, and that must never pass for a quiet line.
        return EndRead(count, support::Error("read " + path_ + ": the device is gone"));
      } else if (errno != EINTR) {
        return EndRead(count, SystemError("read " + path_, errno));
      }
    }
  }

  IoResult Write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(writeMutex_);
    if (!open_)
      return {0, ClosedError("write")};
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(device_.fd(), bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        return {done, n == 0 ? support::Error("write " + path_ + ": the device took nothing")
                             : SystemError("write " + path_, errno)};
      }
      auto [revents, err] = WaitFor(POLLOUT, std::nullopt, "write");
      if (err)
        return {done, std::move(err)};
      if ((revents & POLLOUT) == 0)
        return {done, support::Error("write " + path_ + ": the device hung up")};
    }
    return {done, {}};
  }

 private:
  struct WaitResult {
    short revents = 0;   // 0 when the deadline passed
    support::Error err;  // the wait itself failed, or the port was closed
  };

  // Waits in poll() until the device has something to report for `events`
  // (hang-up and error included) or the deadline passes. The caller holds its
  // direction's lock, so Close cannot take the descriptor meanwhile.
  WaitResult WaitFor(short events, std::optional<Clock::time_point> deadline, const char* what) {
    for (;;) {
      if (!open_)
        return {0, ClosedError(what)};
      milliseconds slice = kCloseCheckInterval;
      bool toDeadline = false;
      if (deadline) {
        const auto left = *deadline - Clock::now();
        if (left <= Clock::duration::zero())
          return {};
        // Rounded up, or poll() would wake just short of the deadline and spin.
        const auto leftMs = std::chrono::ceil<milliseconds>(left);
        toDeadline = leftMs <= slice;
        slice = std::min(slice, leftMs);
      }
      pollfd p{device_.fd(), events, 0};
      const int r = ::poll(&p, 1, static_cast<int>(slice.count()));
      if (r > 0)
        return {p.revents, {}};
      if (r == 0 && toDeadline)
        return {};
      if (r < 0 && errno != EINTR)
        return {0, SystemError(std::string(what) + " " + path_, errno)};
    }
  }

  // Bytes in hand are returned now; the error that ended the read comes with
  // the next Read, since callers drop the bytes of a read that fails.
  IoResult EndRead(std::size_t count, support::Error err) {
    if (count == 0 || !err)
      return {count, std::move(err)};
    deferredReadError_ = std::move(err);
    return {count, {}};
  }

  support::Error ClosedError(const char* what) const {
    return support::Error(std::string(what) + " " + path_ + ": the port is closed");
  }

  DeviceHandle device_;  // released by Close under both locks
  const std::string path_;
  const milliseconds readTimeout_;
  std::atomic<bool> open_{true};
  std::mutex readMutex_;
  std::mutex writeMutex_;
  support::Error deferredReadError_;  // guarded by readMutex_
};

struct OpenedDevice {
  DeviceHandle device;
  support::Error err;
};

// Opens without waiting for carrier and without becoming the controlling
// terminal; a missing device gives the one text detection knows.
OpenedDevice OpenDevice(const std::string& path, const detail::DriverCalls& driver) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // ENODEV, ENXIO: a device node with no device behind it.
    if (err == ENOENT || err == ENODEV || err == ENXIO) {
      return {DeviceHandle(), support::Error(std::string(kPortNotExistText))};
    }
    return {DeviceHandle(), SystemError("open " + path, err)};
  }
  DeviceHandle device(fd, driver);
  if (!::isatty(fd))
    return {DeviceHandle(), support::Error("open " + path + ": not a terminal")};
  return {std::move(device), {}};
}

}  // namespace

OpenResult detail::OpenPosixPort(const PortConfig& config, const DriverCalls& driver) {
  const std::string path = DevicePath(config.name);
  auto [device, err] = OpenDevice(path, driver);
  if (err)
    return {nullptr, std::move(err)};
  if (auto refused = device.TakeExclusiveUse(path))
    return {nullptr, std::move(refused)};
  if (auto failed = device.RequestLowLatency(path))
    return {nullptr, std::move(failed)};
  if (auto failed = detail::ApplyLineSettings(device.fd(), path, config.baud, device.Driver()))
    return {nullptr, std::move(failed)};
  // The driver's queues are its own on POSIX: nothing to ask for there.
  return {std::make_shared<PosixPortStream>(std::move(device), path, ReadTimeoutOf(config)), {}};
}

OpenResult openPortStream(const PortConfig& config) {
  return detail::OpenPosixPort(config, detail::SystemDriverCalls());
}

}  // namespace serialport
