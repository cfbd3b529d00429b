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

// "<what>: <the system's message>".
support::Error SystemError(const std::string& what, DWORD code) {
  return support::Error(what + ": " + support::SystemMessage(code));
}

// The thread's last error code, taken when this is made: in
// LastError().For("open " + device) the code is read before the text is built.
struct LastError {
  DWORD code = ::GetLastError();

  support::Error For(const std::string& what) const { return SystemError(what, code); }
};

// A missing device is told by its code: the system's words differ between
// languages and implementations.
bool IsMissingDevice(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

DWORD ChunkSize(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
}

// Raw 8N1 at `baud`, DTR on, RTS off, no flow control, no character
// replacement; a line error does not stop reads or writes.
support::Error ApplyLineSettings(HANDLE port, const std::string& device, std::int32_t baud) {
  if (baud <= 0) {
    return support::Error("open " + device + ": invalid baud rate " + std::to_string(baud) +
                          ", it must be positive");
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port, &dcb))
    return LastError().For("read line settings of " + device);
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
    return LastError().For("set raw 8N1 at " + std::to_string(baud) + " baud on " + device);
  return {};
}

// The read timeout in whole milliseconds, at least 1.
DWORD ReadTimeoutMs(std::chrono::nanoseconds readTimeout) {
  const std::int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(readTimeout).count();
  return static_cast<DWORD>(std::clamp<std::int64_t>(ms, 1, MAXDWORD / 4));
}

// A read waits for a full buffer at most `readTimeoutMs` from its start;
// writes have no limit.
support::Error ApplyTimeouts(HANDLE port, const std::string& device, DWORD readTimeoutMs) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadTotalTimeoutConstant = readTimeoutMs;
  if (!::SetCommTimeouts(port, &timeouts))
    return LastError().For("set timeouts of " + device);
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
  bool cancelled = false;  // ended by the wait limit
};

class Win32PortStream final : public PortStream {
 public:
  Win32PortStream(std::string device, DWORD readTimeoutMs, OwnedHandle handle,
                  OwnedHandle readEvent, OwnedHandle writeEvent)
      : device_(std::move(device)),
        // Some drivers lose the read timeout once bytes have come in while a
        // read waits (Wine's on a pseudo-terminal does), so the read would
        // wait for a full buffer. Past the timeout and a grace as long again,
        // at least longer than a system timer tick, the read is cancelled and
        // ends with what it got.
        readLimitMs_(readTimeoutMs + std::max<DWORD>(readTimeoutMs, 20)),
        handle_(std::move(handle)),
        read_(std::move(readEvent)),
        write_(std::move(writeEvent)) {}

  support::Error Close() override {
    if (closed_.exchange(true))
      return support::Error("close " + device_ + ": the port is already closed");
    if (!handle_.Close())
      return LastError().For("close " + device_);
    return {};
  }

  IoResult Read(std::span<std::uint8_t> buffer) override {
    std::lock_guard lock(read_.mutex);
    if (closed_)
      return {0, ClosedError("read")};
    if (buffer.empty())
      return {};
    const Transferred done = Transfer(read_, readLimitMs_, [&](OVERLAPPED* overlapped) {
      return ::ReadFile(handle_.Get(), buffer.data(), ChunkSize(buffer.size()), nullptr,
                        overlapped);
    });
    // A read that ends by its timeout is a quiet line, also where the system
    // reports that as ERROR_TIMEOUT, or where the limit cancelled it.
    if (done.code == ERROR_SUCCESS || done.code == ERROR_TIMEOUT ||
        (done.cancelled && done.code == ERROR_OPERATION_ABORTED)) {
      return {done.count, {}};
    }
    return {done.count, SystemError("read " + device_, done.code)};
  }

  IoResult Write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(write_.mutex);
    if (closed_)
      return {0, ClosedError("write")};
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const std::span<const std::uint8_t> rest = bytes.subspan(sent);
      const Transferred done = Transfer(write_, INFINITE, [&](OVERLAPPED* overlapped) {
        return ::WriteFile(handle_.Get(), rest.data(), ChunkSize(rest.size()), nullptr, overlapped);
      });
      sent += done.count;
      if (done.code != ERROR_SUCCESS)
        return {sent, SystemError("write " + device_, done.code)};
      if (done.count == 0)
        return {sent, support::Error("write " + device_ + ": the device took nothing")};
    }
    return {sent, {}};
  }

 private:
  // Starts one overlapped operation and waits for it to end, cancelling it
  // after `limitMs`; the bytes it moved until then still count.
  template <class Start>
  Transferred Transfer(Direction& direction, DWORD limitMs, Start start) {
    direction.overlapped = OVERLAPPED{};
    direction.overlapped.hEvent = direction.event.Get();
    Transferred done;
    if (!start(&direction.overlapped)) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_IO_PENDING)
        return {0, code};
      if (::WaitForSingleObject(direction.event.Get(), limitMs) == WAIT_TIMEOUT) {
        done.cancelled = true;
        // A cancel can miss an operation caught between two of its steps
        // (it reports ERROR_NOT_FOUND then), so ask again until it has ended.
        do {
          ::CancelIoEx(handle_.Get(), &direction.overlapped);
        } while (::WaitForSingleObject(direction.event.Get(), 10) == WAIT_TIMEOUT);
      }
    }
    if (!::GetOverlappedResult(handle_.Get(), &direction.overlapped, &done.count, TRUE))
      done.code = ::GetLastError();
    return done;
  }

  support::Error ClosedError(const char* what) const {
    return support::Error(std::string(what) + " " + device_ + ": the port is closed");
  }

  const std::string device_;
  const DWORD readLimitMs_;
  OwnedHandle handle_;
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
    const LastError failure;
    if (IsMissingDevice(failure.code))
      return {nullptr, support::Error(std::string(kPortNotExistText))};
    return {nullptr, failure.For("open " + device)};
  }
  // On any failure below, `port` closes the device as it goes out of scope.
  if (auto err = ApplyLineSettings(port.Get(), device, config.baud))
    return {nullptr, err};
  if (!::SetupComm(port.Get(), 64, 64))
    return {nullptr, LastError().For("set queue sizes of " + device)};
  const DWORD readTimeoutMs = ReadTimeoutMs(config.readTimeout);
  if (auto err = ApplyTimeouts(port.Get(), device, readTimeoutMs))
    return {nullptr, err};

  OwnedHandle readEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!readEvent)
    return {nullptr, LastError().For("open " + device + ": read event")};
  OwnedHandle writeEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!writeEvent)
    return {nullptr, LastError().For("open " + device + ": write event")};
  return {std::make_shared<Win32PortStream>(device, readTimeoutMs, std::move(port),
                                            std::move(readEvent), std::move(writeEvent)),
          {}};
}

}  // namespace serialport
