#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>

#include "serialport/device.h"
#include "serialport/device_handle_posix.h"
#include "serialport/device_path_posix.h"
#include "serialport/line_settings_posix.h"
#include "serialport/port_posix.h"
#include "serialport/port_rules.h"
#include "serialport/port_stream.h"
#include "serialport/posix_driver.h"
#include "serialport/system_error_posix.h"
#include "serialport/uucp_lock_posix.h"
#include "serialport/wake_signal_posix.h"

namespace serialport::detail {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// What errno says after a failed read or write: the device went away
// (EIO: hung up; ENXIO, ENODEV: its driver let it go), or something else.
Ending EndingOf(int errnoValue) {
  const bool gone = errnoValue == EIO || errnoValue == ENXIO || errnoValue == ENODEV;
  return gone ? Ending::kGone : Ending::kFailed;
}

timespec TimespecOf(Clock::duration d) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - seconds);
  return {static_cast<time_t>(seconds.count()), static_cast<long>(nanos.count())};
}

class PosixDevice final : public Device {
 public:
  PosixDevice(DeviceHandle handle, WakeSignal wake, std::string path)
      : handle_(std::move(handle)), wake_(std::move(wake)), path_(std::move(path)) {}

  Transfer Read(std::span<std::uint8_t> buffer, Clock::time_point deadline) override {
    // After a read that filled its buffer more bytes are most likely waiting:
    // take them before waiting, which spares a flood one ppoll a pass. Nothing
    // there (0, EAGAIN) or a failure leaves it to the wait and the read after
    // it, which tell a quiet line from a vanished device as ever.
    const std::size_t ahead = lastFilled_ ? ReadWaiting(buffer) : 0;
    Transfer done = ReadRest(buffer, ahead, deadline);
    lastFilled_ = done.ending == Ending::kDone && done.count == buffer.size();
    return done;
  }

  Transfer Write(std::span<const std::uint8_t> bytes, milliseconds limit) override {
    const auto deadline = Clock::now() + limit;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(handle_.fd(), bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      if (n == 0)
        return {done, Ending::kFailed,
                support::Error("write " + path_ + ": the device took nothing")};
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        return {done, EndingOf(errno), SystemError("write " + path_, errno)};
      // The driver's buffer is full: wait until it takes more.
      const Wait wait = WaitFor(POLLOUT, deadline, "write");
      if (wait.ending != Ending::kDone)
        return {done, wait.ending, wait.err};
      if (wait.revents == 0)
        return GiveUpWrite(done, limit);
      if ((wait.revents & POLLOUT) == 0)
        return {done, Ending::kGone, support::Error("write " + path_ + ": the device hung up")};
    }
    return {done, Ending::kDone, {}};
  }

  void Wake() override {
    woken_.store(true);  // before the signal: a read that does not wait still sees it
    wake_.Raise();
  }

  support::Error Release() override { return handle_.Release(); }

 private:
  struct Wait {
    short revents = 0;  // of the device; 0 when the deadline passed
    Ending ending = Ending::kDone;
    support::Error err;
  };

  // The bytes waiting now, up to the buffer's size, read without waiting;
  // none when there are none, the read fails, or the device was woken (every
  // call after Wake ends woken, which its wait tells).
  std::size_t ReadWaiting(std::span<std::uint8_t> buffer) {
    if (woken_.load())
      return 0;
    const ssize_t n = ::read(handle_.fd(), buffer.data(), buffer.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  // Waits for and reads the rest of `buffer` after its first `count` bytes.
  Transfer ReadRest(std::span<std::uint8_t> buffer, std::size_t count, Clock::time_point deadline) {
    while (count < buffer.size()) {
      // Waiting first costs a quiet line one system call per Read; bytes
      // already waiting end the wait at once.
      const Wait wait = WaitFor(POLLIN, deadline, "read");
      if (wait.ending != Ending::kDone || wait.revents == 0)
        return {count, wait.ending, wait.err};
      const ssize_t n = ::read(handle_.fd(), buffer.data() + count, buffer.size() - count);
      if (n > 0) {
        count += static_cast<std::size_t>(n);
      } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
        // Reported ready (a hang-up counts) yet nothing to read: the device is
        // gone, and that must never pass for a quiet line.
        return {count, Ending::kGone, support::Error("read " + path_ + ": the device is gone")};
      } else if (errno != EINTR) {
        return {count, EndingOf(errno), SystemError("read " + path_, errno)};
      }
    }
    return {count, Ending::kDone, {}};
  }

  // The far end stopped taking bytes (a stalled gateway, a virtual port whose
  // other side is not read): the write fails as itself, not as a device gone,
  // and what the driver still holds is dropped, so that no half frame or
  // backlog of old polls reaches the line when it moves again.
  Transfer GiveUpWrite(std::size_t done, milliseconds limit) {
    ::tcflush(handle_.fd(), TCOFLUSH);  // a device that cannot is gone, which the next call finds
    return {done, Ending::kFailed, WriteTimedOut(path_, limit)};
  }

  // Waits in ppoll() until the device has something to report for `events`
  // (hang-up and error included), the deadline passes or the stream wakes
  // the device. The stream lets the descriptor go only once no call is inside.
  Wait WaitFor(short events, Clock::time_point deadline, const char* what) {
    pollfd fds[2] = {{handle_.fd(), events, 0}, {wake_.fd(), POLLIN, 0}};
    for (;;) {
      const auto rest = deadline - Clock::now();
      if (rest <= Clock::duration::zero())
        return {};
      // The time left to the nanosecond: the wait ends at the deadline, not up
      // to a millisecond past it as whole milliseconds would, and never before
      // it, so a quiet read wakes once.
      const timespec left = TimespecOf(rest);
      const int r = ::ppoll(fds, 2, &left, nullptr);
      if (r > 0 && fds[1].revents != 0)
        return {0, Ending::kWoken, {}};
      if (r > 0)
        return {fds[0].revents, Ending::kDone, {}};
      if (r < 0 && errno != EINTR)
        return {0, Ending::kFailed, SystemError(std::string(what) + " " + path_, errno)};
    }
  }

  DeviceHandle handle_;
  WakeSignal wake_;
  const std::string path_;
  std::atomic<bool> woken_{false};
  // Whether the last Read filled its buffer. Reads come one at a time (the
  // stream's read lock), so only the reading thread touches it.
  bool lastFilled_ = false;
};

// Opens without waiting for carrier and without becoming the controlling
// terminal, into `handle`; the failed open otherwise.
DeviceOpenResult OpenTerminal(const std::string& path, const DriverCalls& driver,
                              DeviceHandle& handle) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // ENODEV, ENXIO: a device node with no device behind it.
    if (err == ENOENT || err == ENODEV || err == ENXIO)
      return PortMissing();
    return {nullptr, SystemError("open " + path, err)};
  }
  handle = DeviceHandle(fd, driver);
  if (!::isatty(fd))
    return {nullptr, support::Error("open " + path + ": not a terminal")};
  return {};
}

// Low latency where the driver has it, then the line settings. The driver's
// queues are its own on POSIX: nothing to ask for there.
support::Error Prepare(DeviceHandle& handle, const std::string& path, std::int32_t baud) {
  if (auto err = handle.RequestLowLatency(path))
    return err;
  return ApplyLineSettings(handle.fd(), path, baud, handle.Driver());
}

// Exclusive use comes before any request to the driver: a port that another
// opener holds is closed again with its modem lines as that opener set them.
// Both requests stay in this system (no round trip to a USB adapter), so RTS
// still drops right after them.
DeviceOpenResult OpenPosixDevice(const PortConfig& config, const DriverCalls& driver) {
  const std::string path = DevicePath(config.name);
  DeviceHandle handle;
  if (DeviceOpenResult failed = OpenTerminal(path, driver, handle); failed.err)
    return failed;
  if (auto refused = handle.TakeExclusiveUse(path))
    return {nullptr, std::move(refused)};
  if (DeviceOpenResult failed = FirstModemRequest(handle.fd(), path, config.baud, driver);
      failed.err)
    return failed;
  if (auto refused = Prepare(handle, path, config.baud))
    return {nullptr, std::move(refused)};
  WakeSignal wake;
  if (auto failed = wake.Open(path))
    return {nullptr, std::move(failed)};
  return {std::make_unique<PosixDevice>(std::move(handle), std::move(wake), path), {}};
}

// The lock file the terminal programs honour, held by the stream.
class LockFileClaim final : public PortClaim {
 public:
  explicit LockFileClaim(UucpLock lock) : lock_(std::move(lock)) {}

 private:
  UucpLock lock_;
};

// A missing device takes no lock, and is reported as missing whoever holds a
// lock file on its name: detection says nothing of ports that do not exist.
bool IsMissing(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// A stream on the device `open` gives, holding the port's lock file in
// `lockFolder`: taken once, before the first open, and kept while the device
// is away, so that reopening it never meets it.
OpenResult OpenLockedStream(const PortConfig& config, DeviceOpener open,
                            const std::string& lockFolder) {
  const std::string path = DevicePath(config.name);
  if (IsMissing(path))
    return {nullptr, PortMissing().err};
  auto [lock, refused] = UucpLock::Take(lockFolder, path);
  if (refused)
    return {nullptr, std::move(refused)};
  std::unique_ptr<PortClaim> claim;
  if (lock.Held())
    claim = std::make_unique<LockFileClaim>(std::move(lock));
  return OpenStream(config, std::move(open), std::move(claim));
}

}  // namespace

std::string SystemDeviceName(std::string_view portName) {
  return DevicePath(portName);
}

DeviceOpenResult OpenDevice(const PortConfig& config) {
  return OpenPosixDevice(config, SystemDriverCalls());
}

OpenResult OpenPosixPort(const PortConfig& config, const DriverCalls& driver,
                         const std::string& lockFolder) {
  return OpenLockedStream(
      config, [&driver](const PortConfig& again) { return OpenPosixDevice(again, driver); },
      lockFolder);
}

}  // namespace serialport::detail

namespace serialport {

OpenResult openPortStream(const PortConfig& config) {
  return detail::OpenLockedStream(config, &detail::OpenDevice,
                                  std::string(detail::kUucpLockFolder));
}

}  // namespace serialport
