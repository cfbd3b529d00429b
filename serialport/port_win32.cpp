#include "serialport/port.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "serialport/device_name.h"
#include "support/win32_text.h"

namespace serialport {
namespace {

// Owns a kernel handle. CreateFile reports failure as INVALID_HANDLE_VALUE and
// CreateEvent as null; both count as no handle.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle& operator=(OwnedHandle&&) = delete;
  ~OwnedHandle() { Close(); }

  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  // Closes the handle now; false (GetLastError tells why) when the system refuses.
  bool Close() {
    if (!*this)
      return true;
    return ::CloseHandle(std::exchange(handle_, nullptr)) != FALSE;
  }

 private:
  HANDLE handle_ = nullptr;
};

support::Error SystemError(std::string_view what, DWORD code) {
  return support::Error(std::string(what) + ": " + support::SystemMessage(code));
}

support::Error LastSystemError(std::string_view what) {
  return SystemError(what, ::GetLastError());
}

// The device is missing by its code; the system's words differ between
// languages and implementations.
bool IsMissingDevice(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

DWORD ChunkSize(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
}

support::Error ApplyLineSettings(HANDLE port, std::int32_t baud) {
  if (baud <= 0) {
    return support::Error("line settings: baud rate " + std::to_string(baud) + " is not positive");
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port, &dcb))
    return LastSystemError("line settings");
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;  // null bytes are data
  dcb.fAbortOnError = FALSE;
  dcb.EofChar = 0;
  if (!::SetCommState(port, &dcb))
    return LastSystemError("line settings");
  return {};
}

// A read waits for a full buffer at most `readTimeout` (whole ms, at least 1)
// from its start; writes have no limit.
support::Error ApplyTimeouts(HANDLE port, std::chrono::nanoseconds readTimeout) {
  const std::int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(readTimeout).count();
  COMMTIMEOUTS timeouts{};
  timeouts.ReadTotalTimeoutConstant =
      static_cast<DWORD>(std::clamp<std::int64_t>(ms, 1, std::int64_t{MAXDWORD} - 1));
  if (!::SetCommTimeouts(port, &timeouts))
    return LastSystemError("timeouts");
  return {};
}

// One direction's overlapped I/O: its lock, its OVERLAPPED and its event, so
// a read waiting for bytes never holds up a write.
struct Direction {
  explicit Direction(OwnedHandle eventHandle) : event(std::move(eventHandle)) {}

  std::mutex mutex;
  OwnedHandle event;
  OVERLAPPED overlapped{};
};

// Bytes moved and the system's code (ERROR_SUCCESS when all went well).
struct Transferred {
  DWORD count = 0;
  DWORD code = ERROR_SUCCESS;
};

class Win32PortStream final : public PortStream {
 public:
  Win32PortStream(OwnedHandle device, OwnedHandle readEvent, OwnedHandle writeEvent)
      : device_(std::move(device)), read_(std::move(readEvent)), write_(std::move(writeEvent)) {}

  support::Error Close() override {
    if (closed_.exchange(true))
      return support::Error("close: port already closed");
    if (!device_.Close())
      return LastSystemError("close");
    return {};
  }

  IoResult Read(std::span<std::uint8_t> buffer) override {
    std::lock_guard lock(read_.mutex);
    if (closed_)
      return {0, support::Error("read: port closed")};
    if (buffer.empty())
      return {};
    const Transferred done = Transfer(read_, [&](OVERLAPPED* overlapped) {
      return ::ReadFile(device_.Get(), buffer.data(), ChunkSize(buffer.size()), nullptr,
                        overlapped);
    });
    // A read that ends by its timeout is a quiet line, also where the system
    // reports that as ERROR_TIMEOUT.
    if (done.code == ERROR_SUCCESS || done.code == ERROR_TIMEOUT)
      return {done.count, {}};
    return {done.count, SystemError("read", done.code)};
  }

  IoResult Write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(write_.mutex);
    if (closed_)
      return {0, support::Error("write: port closed")};
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const std::span<const std::uint8_t> rest = bytes.subspan(sent);
      const Transferred done = Transfer(write_, [&](OVERLAPPED* overlapped) {
        return ::WriteFile(device_.Get(), rest.data(), ChunkSize(rest.size()), nullptr, overlapped);
      });
      sent += done.count;
      if (done.code != ERROR_SUCCESS)
        return {sent, SystemError("write", done.code)};
      if (done.count == 0)
        return {sent, support::Error("write: the port took no bytes")};
    }
    return {sent, {}};
  }

 private:
  // Starts one overlapped operation and waits for it to end.
  template <class Start>
  Transferred Transfer(Direction& direction, Start start) {
    direction.overlapped = OVERLAPPED{};
    direction.overlapped.hEvent = direction.event.Get();
    if (!start(&direction.overlapped)) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_IO_PENDING)
        return {0, code};
    }
    Transferred done;
    if (!::GetOverlappedResult(device_.Get(), &direction.overlapped, &done.count, TRUE)) {
      done.code = ::GetLastError();
    }
    return done;
  }

  OwnedHandle device_;
  std::atomic<bool> closed_{false};
  Direction read_;
  Direction write_;
};

}  // namespace

OpenResult openPortStream(const PortConfig& config) {
  const std::string device = WindowsDeviceName(config.name);
  const std::wstring wideDevice = support::WideFromUtf8(device);
  OwnedHandle port(::CreateFileW(wideDevice.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 0 /* exclusive */, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                 nullptr));
  if (!port) {
    const DWORD code = ::GetLastError();
    if (IsMissingDevice(code))
      return {nullptr, support::Error(std::string(kPortNotExistText))};
    return {nullptr, SystemError("open " + device, code)};
  }
  // On any failure below, `port` closes the device as it goes out of scope.
  if (auto err = ApplyLineSettings(port.Get(), config.baud))
    return {nullptr, err};
  if (!::SetupComm(port.Get(), 64, 64))
    return {nullptr, LastSystemError("queue sizes")};
  if (auto err = ApplyTimeouts(port.Get(), config.readTimeout))
    return {nullptr, err};

  OwnedHandle readEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!readEvent)
    return {nullptr, LastSystemError("read event")};
  OwnedHandle writeEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!writeEvent)
    return {nullptr, LastSystemError("write event")};
  return {std::make_shared<Win32PortStream>(std::move(port), std::move(readEvent),
                                            std::move(writeEvent)),
          {}};
}

}  // namespace serialport
