#include <windows.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "serialport/device.h"
#include "serialport/device_name.h"
#include "serialport/port_rules.h"
#include "serialport/port_stream.h"
#include "support/owned_handle_win32.h"
#include "support/win32_text.h"

namespace serialport::detail {
namespace {

using Clock = std::chrono::steady_clock;

using support::OwnedHandle;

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

// Whole milliseconds to `deadline`, rounded up so that a wait never ends
// before it; 0 once it has passed.
DWORD MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0
                           : static_cast<DWORD>(std::min<std::int64_t>(left.count(), MAXDWORD - 1));
}

// Raw 8N1 at `baud`, DTR on, RTS off, no flow control, no character
// replacement; a line error does not stop reads or writes.
support::Error ApplyLineSettings(HANDLE port, const std::string& device, std::int32_t baud) {
  if (auto err = CheckBaud(device, baud))
    return err;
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
  // Off for good: nothing after SetCommState raises it (no EscapeCommFunction).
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

// Codes that a removed adapter gives. ERROR_BROKEN_PIPE and ERROR_NOT_READY
// are also what Wine gives when the far end of its pseudo-terminal closes.
// ERROR_OPERATION_ABORTED counts only where the device did not cancel the call
// itself: the system cancels the transfers of a device it removes.
bool IsDeviceGone(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_BROKEN_PIPE:
    case ERROR_NOT_READY:
    case ERROR_OPERATION_ABORTED:
      return true;
    default:
      return false;
  }
}

// A read waits for a full buffer at most `readTimeoutMs` from its start.
// Writes get no limit here: a write total timeout would end a stalled write as
// a success with a short count. Their limit is the wait in Win32Device::Write.
support::Error ApplyTimeouts(HANDLE port, const std::string& device, DWORD readTimeoutMs) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadTotalTimeoutConstant = readTimeoutMs;
  if (!::SetCommTimeouts(port, &timeouts))
    return LastError().For("set timeouts of " + device);
  return {};
}

// One direction's overlapped I/O: its OVERLAPPED and its event, so that a
// read waiting for bytes never holds up a write.
struct Direction {
  explicit Direction(OwnedHandle eventHandle) : event(std::move(eventHandle)) {}

  OwnedHandle event;
  OVERLAPPED overlapped{};
};

// Why an overlapped transfer was cancelled, if it was.
enum class Cancelled { kNo, kByLimit, kByWake };

// Bytes moved and the system's code (ERROR_SUCCESS when all went well).
struct Overlapped {
  DWORD count = 0;
  DWORD code = ERROR_SUCCESS;
  Cancelled cancelled = Cancelled::kNo;
};

class Win32Device final : public Device {
 public:
  Win32Device(std::string device, DWORD readTimeoutMs, OwnedHandle handle, OwnedHandle readEvent,
              OwnedHandle writeEvent, OwnedHandle wakeEvent)
      : device_(std::move(device)),
        // Some drivers lose the read timeout once bytes have come in while a
        // read waits (Wine's on a pseudo-terminal does), so the read would
        // wait for a full buffer. Past the timeout and a grace as long again,
        // at least longer than a system timer tick, the read is cancelled and
        // ends with what it got.
        readLimitMs_(readTimeoutMs + std::max<DWORD>(readTimeoutMs, 20)),
        handle_(std::move(handle)),
        read_(std::move(readEvent)),
        write_(std::move(writeEvent)),
        wake_(std::move(wakeEvent)) {}

  // The driver times the read from ReadFile on, with the same read timeout
  // as the stream's deadline.
  Transfer Read(std::span<std::uint8_t> buffer, Clock::time_point /*deadline*/) override {
    const Overlapped done = Run(read_, readLimitMs_, [&](OVERLAPPED* overlapped) {
      return ::ReadFile(handle_.Get(), buffer.data(), ChunkSize(buffer.size()), nullptr,
                        overlapped);
    });
    // A read that ends by its timeout is a quiet line, also where the system
    // reports that as ERROR_TIMEOUT, or where the limit cancelled it.
    if (done.code == ERROR_TIMEOUT ||
        (done.cancelled == Cancelled::kByLimit && done.code == ERROR_OPERATION_ABORTED)) {
      return {done.count, Ending::kDone, {}};
    }
    return Outcome("read", done);
  }

  Transfer Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit) override {
    const auto deadline = Clock::now() + limit;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const std::span<const std::uint8_t> rest = bytes.subspan(sent);
      const Overlapped done = Run(write_, MillisecondsUntil(deadline), [&](OVERLAPPED* overlapped) {
        return ::WriteFile(handle_.Get(), rest.data(), ChunkSize(rest.size()), nullptr, overlapped);
      });
      sent += done.count;
      // Cancelled by the limit, the write reports ERROR_OPERATION_ABORTED,
      // which is no sign of a device gone here.
      const bool cutShort = done.cancelled == Cancelled::kByLimit &&
                            (done.code == ERROR_SUCCESS || done.code == ERROR_OPERATION_ABORTED);
      if (cutShort && sent < bytes.size())
        return GiveUpWrite(sent, limit);
      if (done.code != ERROR_SUCCESS || done.cancelled != Cancelled::kNo) {
        Transfer failed = Outcome("write", done);
        failed.count = sent;
        return failed;
      }
      if (done.count == 0)
        return {sent, Ending::kFailed,
                support::Error("write " + device_ + ": the device took nothing")};
    }
    return {sent, Ending::kDone, {}};
  }

  void Wake() override { ::SetEvent(wake_.Get()); }

  support::Error Release() override {
    if (!handle_.Close())
      return LastError().For("close " + device_);
    return {};
  }

 private:
  // Starts one overlapped transfer and waits for it to end, for Wake, or for
  // `limitMs`; a transfer still under way then is cancelled, and the bytes it
  // moved until then still count.
  template <class Start>
  Overlapped Run(Direction& direction, DWORD limitMs, Start start) {
    direction.overlapped = OVERLAPPED{};
    direction.overlapped.hEvent = direction.event.Get();
    Overlapped done;
    if (!start(&direction.overlapped)) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_IO_PENDING)
        return {0, code, Cancelled::kNo};
      const HANDLE events[2] = {direction.event.Get(), wake_.Get()};
      const DWORD waited = ::WaitForMultipleObjects(2, events, FALSE, limitMs);
      if (waited != WAIT_OBJECT_0) {
        done.cancelled = waited == WAIT_OBJECT_0 + 1 ? Cancelled::kByWake : Cancelled::kByLimit;
        // A cancel can miss a transfer caught between two of its steps (it
        // reports ERROR_NOT_FOUND then), so ask again until it has ended.
        do {
          ::CancelIoEx(handle_.Get(), &direction.overlapped);
        } while (::WaitForSingleObject(direction.event.Get(), 10) == WAIT_TIMEOUT);
      }
    }
    if (!::GetOverlappedResult(handle_.Get(), &direction.overlapped, &done.count, TRUE))
      done.code = ::GetLastError();
    return done;
  }

  // The far end stopped taking bytes (a stalled gateway, a virtual port whose
  // other side is not read): the write fails as itself, not as a device gone,
  // and what the driver still holds is dropped, so that no half frame or
  // backlog of old polls reaches the line when it moves again.
  Transfer GiveUpWrite(std::size_t sent, std::chrono::milliseconds limit) {
    ::PurgeComm(handle_.Get(), PURGE_TXABORT | PURGE_TXCLEAR);
    return {sent, Ending::kFailed, WriteTimedOut(device_, limit)};
  }

  // The ending of a transfer that was not a quiet read.
  Transfer Outcome(const char* what, const Overlapped& done) const {
    if (done.code == ERROR_SUCCESS)
      return {
          done.count, done.cancelled == Cancelled::kByWake ? Ending::kWoken : Ending::kDone, {}};
    if (done.cancelled == Cancelled::kByWake && done.code == ERROR_OPERATION_ABORTED)
      return {done.count, Ending::kWoken, {}};
    const Ending ending = IsDeviceGone(done.code) ? Ending::kGone : Ending::kFailed;
    return {done.count, ending, SystemError(std::string(what) + " " + device_, done.code)};
  }

  const std::string device_;
  const DWORD readLimitMs_;
  OwnedHandle handle_;
  Direction read_;
  Direction write_;
  OwnedHandle wake_;  // manual reset: once set, every later wait ends at once
};

OwnedHandle MakeEvent() {
  return OwnedHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

}  // namespace

std::string SystemDeviceName(std::string_view portName) {
  return WindowsDeviceName(portName);
}

DeviceOpenResult OpenDevice(const PortConfig& config) {
  const std::string device = WindowsDeviceName(config.name);
  const std::wstring wideDevice = support::WideFromUtf8(device);
  OwnedHandle port(::CreateFileW(wideDevice.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 0 /* exclusive */, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                 nullptr));
  if (!port) {
    const LastError failure;
    if (IsMissingDevice(failure.code))
      return PortMissing();
    return {nullptr, failure.For("open " + device)};
  }
  // On any failure below, `port` closes the device as it goes out of scope.
  if (auto err = ApplyLineSettings(port.Get(), device, config.baud))
    return {nullptr, err};
  if (!::SetupComm(port.Get(), 64, 64))
    return {nullptr, LastError().For("set queue sizes of " + device)};
  const auto readTimeoutMs = static_cast<DWORD>(ReadTimeoutOf(config.readTimeout).count());
  if (auto err = ApplyTimeouts(port.Get(), device, readTimeoutMs))
    return {nullptr, err};

  OwnedHandle readEvent = MakeEvent();
  OwnedHandle writeEvent = MakeEvent();
  OwnedHandle wakeEvent = MakeEvent();
  if (!readEvent || !writeEvent || !wakeEvent)
    return {nullptr, LastError().For("open " + device + ": events")};
  return {
      std::make_unique<Win32Device>(device, readTimeoutMs, std::move(port), std::move(readEvent),
                                    std::move(writeEvent), std::move(wakeEvent)),
      {}};
}

}  // namespace serialport::detail

namespace serialport {

// The device's own exclusive use is the platform's whole convention: no claim.
OpenResult openPortStream(const PortConfig& config) {
  return detail::OpenStream(config, &detail::OpenDevice);
}

}  // namespace serialport
