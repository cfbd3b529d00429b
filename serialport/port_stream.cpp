#include "serialport/port_stream.h"

#include <algorithm>
#include <utility>

#include "serialport/port_rules.h"

namespace serialport {
namespace detail {

DeviceStream::DeviceStream(PortConfig config, std::string deviceName,
                           std::unique_ptr<Device> device, DeviceOpener reopen,
                           std::unique_ptr<PortClaim> claim)
    : config_(std::move(config)),
      deviceName_(std::move(deviceName)),
      readTimeout_(ReadTimeoutOf(config_.readTimeout)),
      reopen_(std::move(reopen)),
      device_(std::move(device)),
      claim_(std::move(claim)) {}

DeviceStream::~DeviceStream() {
  // Nobody else holds the stream now, so no call is under way.
  if (phase_ != Phase::kClosed)
    static_cast<void>(Close());
}

void DeviceStream::SetAwayHandling(const AwayHandling& handling) {
  std::lock_guard lock(mutex_);
  handling_ = handling;
}

support::Error DeviceStream::Close() {
  {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::kClosed)
      return support::Error("close " + deviceName_ + ": the port is already closed");
    phase_ = Phase::kClosed;
    if (device_)
      device_->Wake();
    changed_.notify_all();  // a Read waiting while the port is away
  }
  // Woken, the calls under way leave at once; with both direction locks held
  // none is inside the device any more, and none can enter.
  std::scoped_lock directions(readMutex_, writeMutex_);
  std::lock_guard lock(mutex_);
  support::Error err;
  if (device_) {  // none when it was let go while the port was away
    err = device_->Release();
    device_.reset();
  }
  // Last: until the device is given up, the claim keeps the programs that
  // honour it from trying the port.
  claim_.reset();
  return err;
}

IoResult DeviceStream::Read(std::span<std::uint8_t> buffer) {
  std::lock_guard direction(readMutex_);
  const auto deadline = Clock::now() + readTimeout_;
  IoResult read = ReadBefore(buffer, deadline);
  // A failing read takes its time like a quiet one, whatever failed: a caller
  // that reads again at once must not spin on an error that persists.
  if (read.err)
    WaitOutFailure(deadline);
  return read;
}

IoResult DeviceStream::ReadBefore(std::span<std::uint8_t> buffer, Clock::time_point deadline) {
  Device* device = nullptr;
  {
    std::unique_lock lock(mutex_);
    if (phase_ == Phase::kClosed)
      return {0, Refusal("read")};
    if (heldReadError_)
      return {0, std::exchange(heldReadError_, support::Error())};
    if (buffer.empty())
      return {};
    device = AwaitDevice(lock, deadline);
    if (device == nullptr)
      return {0, Refusal("read")};
    ++inside_;
  }
  return Leave("read", device->Read(buffer, deadline), true);
}

void DeviceStream::WaitOutFailure(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // Close ends the wait; a closed stream fails at once.
  changed_.wait_until(lock, deadline, [this] { return phase_ == Phase::kClosed; });
}

IoResult DeviceStream::Write(std::span<const std::uint8_t> bytes) {
  std::lock_guard direction(writeMutex_);
  Device* device = nullptr;
  {
    std::unique_lock lock(mutex_);
    // A write does not wait for a port that is away.
    device = AwaitDevice(lock, Clock::now());
    if (device == nullptr)
      return {0, Refusal("write")};
    ++inside_;
  }
  return Leave("write", device->Write(bytes, WriteTimeLimit(bytes.size(), config_.baud)), false);
}

Device* DeviceStream::AwaitDevice(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
  for (;;) {
    if (phase_ == Phase::kAttached)
      return device_.get();
    if (phase_ == Phase::kClosed)
      return nullptr;
    const auto now = Clock::now();
    // The old device must be let go first: the new one may be the same port.
    if (!device_ && now >= nextTry_) {
      TryReopen();
      continue;
    }
    if (now >= deadline)
      return nullptr;
    changed_.wait_until(lock, device_ ? deadline : std::min(deadline, nextTry_));
  }
}

void DeviceStream::TryReopen() {
  DeviceOpenResult opened = reopen_(config_);
  if (opened.err) {
    // A port still missing is the common case, and the loss said why already.
    refusal_ = opened.missing ? support::Error() : std::move(opened.err);
    nextTry_ = NextTry();
    return;
  }
  device_ = std::move(opened.device);
  phase_ = Phase::kAttached;
  heldReadError_ = support::Error();  // it was the old device's
  refusal_ = support::Error();
  if (handling_.back)
    handling_.back();
  changed_.notify_all();
}

DeviceStream::Clock::time_point DeviceStream::NextTry() const {
  // At most one try a millisecond, so that a period of zero cannot spin.
  constexpr std::chrono::nanoseconds kShortest = std::chrono::milliseconds(1);
  return Clock::now() + std::max(handling_.retryPeriod, kShortest);
}

IoResult DeviceStream::Leave(const char* what, const Transfer& done, bool holdErrorBehindBytes) {
  std::lock_guard lock(mutex_);
  --inside_;
  support::Error err = done.err;
  if (done.ending == Ending::kGone && phase_ == Phase::kAttached) {
    phase_ = Phase::kAway;
    lossReason_ = done.err;
    nextTry_ = NextTry();
    device_->Wake();  // the other direction leaves its call too
  } else if (done.ending == Ending::kWoken) {
    err = Refusal(what);
  }
  // Close lets its device go itself, under both direction locks.
  if (inside_ == 0 && phase_ == Phase::kAway && device_)
    LetGo();
  changed_.notify_all();
  if (holdErrorBehindBytes && done.count > 0 && err) {
    heldReadError_ = std::move(err);
    return {done.count, {}};
  }
  return {done.count, std::move(err)};
}

void DeviceStream::LetGo() {
  // The device is gone: whatever closing it reports changes nothing.
  static_cast<void>(device_->Release());
  device_.reset();
  if (handling_.lost)
    handling_.lost(lossReason_);
}

support::Error DeviceStream::Refusal(const char* what) const {
  const std::string call = std::string(what) + " " + deviceName_;
  if (phase_ == Phase::kClosed)
    return support::Error(call + ": the port is closed");
  if (!refusal_)
    return support::Error(call + ": the port is away");
  return support::Error(call + ": the port is away (" + refusal_.Message() + ")");
}

OpenResult OpenStream(const PortConfig& config, DeviceOpener open,
                      std::unique_ptr<PortClaim> claim) {
  DeviceOpenResult opened = open(config);
  if (opened.err)
    return {nullptr, std::move(opened.err)};  // the claim goes with it
  return {
      std::make_shared<DeviceStream>(config, SystemDeviceName(config.name),
                                     std::move(opened.device), std::move(open), std::move(claim)),
      {}};
}

}  // namespace detail
}  // namespace serialport
