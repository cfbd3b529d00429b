#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "serialport/device.h"
#include "serialport/port.h"

namespace serialport::detail {

// The stream of port.h on top of one platform device at a time: the
// direction locks, the error held back behind bytes, Close, and letting a
// vanished device go and opening the port again.
class DeviceStream final : public PortStream {
 public:
  using Clock = std::chrono::steady_clock;

  // `device` was opened by `reopen(config)`, which opens it again when it has
  // gone away; `deviceName` is the name error texts show. `claim`, if any, is
  // given up by Close, after the device.
  DeviceStream(PortConfig config, std::string deviceName, std::unique_ptr<Device> device,
               DeviceOpener reopen, std::unique_ptr<PortClaim> claim = nullptr);
  ~DeviceStream() override;
  DeviceStream(const DeviceStream&) = delete;
  DeviceStream& operator=(const DeviceStream&) = delete;

  support::Error Close() override;
  IoResult Read(std::span<std::uint8_t> buffer) override;
  IoResult Write(std::span<const std::uint8_t> bytes) override;
  void SetAwayHandling(const AwayHandling& handling) override;

 private:
  enum class Phase { kAttached, kAway, kClosed };

  // Read without its pacing: the bytes, or the error, by `deadline`.
  IoResult ReadBefore(std::span<std::uint8_t> buffer, Clock::time_point deadline);
  // Holds a failed Read until `deadline`, or until Close.
  void WaitOutFailure(Clock::time_point deadline);

  // The device to use now, or none (closed, or away past `deadline`). While
  // away it opens the port again each time a retry falls due.
  Device* AwaitDevice(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
  void TryReopen();
  Clock::time_point NextTry() const;

  // Ends a call inside the device: a vanished device sends the stream away,
  // and the last call out of a device that is away lets it go.
  IoResult Leave(const char* what, const Transfer& done, bool holdErrorBehindBytes);
  void LetGo();

  // Why a call cannot use a device: the stream is closed, or the port is away.
  support::Error Refusal(const char* what) const;

  const PortConfig config_;
  const std::string deviceName_;  // as error texts show it
  const std::chrono::milliseconds readTimeout_;
  const DeviceOpener reopen_;

  // A Read and a Write may run at once; two of a kind wait for each other.
  std::mutex readMutex_;
  std::mutex writeMutex_;

  // Everything below, guarded by mutex_; changed_ tells a waiting Read or
  // Close that the phase changed or a call left the device.
  std::mutex mutex_;
  std::condition_variable changed_;
  Phase phase_ = Phase::kAttached;
  std::unique_ptr<Device> device_;  // none once let go
  int inside_ = 0;                  // calls inside device_
  support::Error heldReadError_;    // comes with the next Read
  support::Error lossReason_;       // what sent the port away
  support::Error refusal_;          // why the last try failed, unless the port was missing
  Clock::time_point nextTry_;
  AwayHandling handling_;
  std::unique_ptr<PortClaim> claim_;  // none once closed
};

// A stream on the device `open(config)` gives, which opens it again when it
// has gone away, holding `claim` (taken before this first open) until Close:
// openPortStream with the platform's own opener and claim.
OpenResult OpenStream(const PortConfig& config, DeviceOpener open,
                      std::unique_ptr<PortClaim> claim = nullptr);

}  // namespace serialport::detail
