#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"

// The serial-port facility. What follows is the whole contract of a stream;
// every platform honours it (port_stream.cpp keeps the rules that do not
// depend on the platform, port_posix.cpp and port_win32.cpp talk to the
// devices), and one test suite checks it on each.
//
// Reading
// - Read returns as soon as its buffer is full, or once the read timeout has
//   passed since the call began, with the bytes that arrived by then; bytes
//   that were waiting before the call come first. A count of 0 with no error
//   is a quiet line, never the end of the stream. The read timeout is the
//   configuration's readTimeout in whole milliseconds, and at least 1 ms.
// - Bytes and an error never come together: a Read that has bytes in hand when
//   it meets an error returns the bytes without an error, and the next Read
//   returns the error. Callers drop the bytes of a failing read, so the count
//   beside the error would lose bus bytes.
// - A Read that fails returns no sooner than its read timeout after it began,
//   whatever failed and however fast, as a quiet one does: a caller that reads
//   again at once never spins on an error that persists.
//
// Writing
// - Write sends all of its bytes and returns their count; on an error, the
//   count written until then beside the error.
// - A Write not complete one second after its bytes' time on the wire (ten
//   bit periods a byte at the configured rate), counted from the start of the
//   call, fails with an error of its own, and what it left unsent is dropped,
//   so that no half frame or backlog reaches the line when it moves again (a
//   far end that stops taking bytes: a stalled gateway, a virtual port whose
//   other side nobody reads). That is a failed write, not a device gone.
//
// Threads
// - One Read and one Write may run at the same time on two threads; two Reads,
//   or two Writes, wait for each other.
//
// Closing
// - Close releases the device and returns the error of releasing it. A Read or
//   Write under way on another thread, a failed Read waiting out its timeout
//   among them, is woken and ends promptly with an error; Close returns once
//   it has, so a device is never released under a call.
// - A second Close releases nothing and returns an error; Read and Write on a
//   closed stream return an error at once.
//
// A device that goes away
// - When a Read, a Write or its wait finds the device gone (unplugged,
//   powered off, its driver removed), that call ends with the error (after its
//   bytes, as above) and the stream lets the device go: it gives up its
//   exclusive use and closes it as soon as neither direction is inside a call
//   on it. A call of the other direction that is inside one is woken and ends
//   with an error saying that the port is away. The system can then give the
//   name to the device when it returns.
// - While the device is away, Read waits out its read timeout and returns an
//   error saying that the port is away (and why the last try to open it was
//   refused, when the port was there); Write returns that error at once.
// - Once a retry period (AwayHandling) has passed since the device went, and
//   again after each period, the next Read or Write opens the same name again
//   with the same configuration, line settings and exclusive access. A port
//   still missing, or taken by another program meanwhile, is not forced: the
//   stream stays away until a later try succeeds. A Read waiting out its
//   timeout makes the try when it falls due and reads on from the new device.
//   Nothing of the old device carries over: no error held back from it.
// - Tries happen only inside Read and Write: a stream that nobody uses stays
//   away.
namespace serialport {

// The description of a port to open.
struct PortConfig {
  std::string name;                        // as the platform knows it, such as COM3
  std::int32_t baud = 0;                   // bits per second
  std::chrono::nanoseconds readTimeout{};  // time limit of one Read
};

// Count of bytes moved, beside an error value.
struct IoResult {
  std::size_t count = 0;
  support::Error err;
};

// How a stream whose device goes away reports it, and how often it tries to
// open the port again (at most once a millisecond, whatever the period). The callbacks run on the
// thread whose call let the device go or reopened it, in order, while the stream holds its state:
// they must not call the stream.
struct AwayHandling {
  std::chrono::nanoseconds retryPeriod = std::chrono::seconds(1);
  std::function<void(const support::Error& why)> lost;  // the device was let go
  std::function<void()> back;                           // a new device is in use
};

// An open serial port, as the contract above describes it.
class PortStream {
 public:
  virtual ~PortStream() = default;

  // Releases the device; a second Close releases nothing and returns an error.
  virtual support::Error Close() = 0;

  virtual IoResult Read(std::span<std::uint8_t> buffer) = 0;

  virtual IoResult Write(std::span<const std::uint8_t> bytes) = 0;

  // Replaces the retry period and the callbacks (a period of 1 s and none
  // until then). A stream whose device cannot go away has nothing to keep.
  virtual void SetAwayHandling(const AwayHandling& /*handling*/) {}
};

// The error text of a port that does not exist, whatever the platform's own words.
inline constexpr std::string_view kPortNotExistText = "The system cannot find the file specified.";

struct OpenResult {
  std::shared_ptr<PortStream> stream;  // empty on failure
  support::Error err;
};

// Opens an existing port with exclusive access, 8N1 raw at `config.baud`, DTR
// on, RTS off, no flow control. A port that no device has fails with
// kPortNotExistText.
OpenResult openPortStream(const PortConfig& config);

}  // namespace serialport
