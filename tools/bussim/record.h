#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/bytes.h"
#include "support/error.h"
#include "tools/bussim/line_timing.h"
#include "tools/bussim/transmitter.h"

// The simulator's record of what it put on the bus and what it heard, one
// JSON object a line, for a program that compares it with what the program
// under test logged. Written and read back here, so the two never drift.
namespace bussim {

// Microseconds on the monotonic clock (CLOCK_MONOTONIC, which every process
// on the machine shares); the start event ties them to the wall clock.
using Micros = std::int64_t;

Micros MicrosOf(SteadyTime t);

// What became of a byte put on the line.
enum class Fate : std::uint8_t {
  kDelivered,  // the port's input took it
  kNobody,     // nobody had the port open
  kFull,       // the port's input was full: its reader had stopped reading
  kUnplugged,  // the adapter was pulled out
};

struct RecordEvent {
  enum class Kind : std::uint8_t {
    kStart,        // port, link, wall: the wall clock's microseconds at t
    kAttach,       // plug: the peer opened the port
    kDetach,       // plug: the peer closed it
    kUnplug,       // plug: this pseudo-terminal and the link are gone
    kReplug,       // plug, port: a new one behind the link
    kRx,           // id, bytes; address and function when they make a request
    kSilent,       // address, function, why; rx, or none for the second master's
    kTx,           // id, from, bytes; rx it answers; burst of the second master
    kBytes,        // id (its transmission), from, bytes, fate, plug; t to end
    kBurst,        // burst: the second master's burst from t to end
    kOutageBegin,  // address
    kOutageEnd,    // address
    kStop,
  };
  Kind kind = Kind::kStart;
  Micros t = 0;
  Micros end = 0;
  int plug = 0;  // which pseudo-terminal: 0 the first, then one more each replug
  std::uint64_t id = 0;
  std::uint64_t rx = 0;     // the request answered; 0 for none
  std::uint64_t burst = 0;  // from 1; 0 for none
  Sender from = Sender::kDevice;
  Fate fate = Fate::kDelivered;
  support::Bytes bytes;
  std::uint8_t address = 0;  // 0: none (devices have 1..247)
  std::uint8_t function = 0;
  std::string port;  // kStart, kReplug: the pseudo-terminal's own path
  std::string link;  // kStart: the stable name, if any
  std::string why;   // kSilent: "outage" or "configured"
  Micros wall = 0;

  friend bool operator==(const RecordEvent&, const RecordEvent&) = default;
};

// One line of a record; nothing, with `error` set, for a line that is not one.
std::optional<RecordEvent> ReadRecordLine(std::string_view line, std::string* error);

// Writes the record, a line at a time, flushed at once so that a reader can
// follow it and a killed simulator leaves whole lines.
class Recorder {
 public:
  static std::unique_ptr<Recorder> Open(const std::string& path, support::Error& err);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void Write(const RecordEvent& event);

 private:
  explicit Recorder(std::FILE* out) : out_(out) {}
  std::FILE* out_;
};

// The line Write() makes of an event, without its line break.
std::string RecordLine(const RecordEvent& event);

}  // namespace bussim
