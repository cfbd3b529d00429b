#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "report/read/log_time.h"

namespace report {

// What a line of quorl's log says. kOther: not one of quorl's log lines.
enum class LineKind : std::uint8_t {
  kOther,
  kOpenOk,           // OpenCom:OK:&{...}: a start on the port -com names
  kOpenError,        // OpenCom:<port>:Err:<text>
  kPortLost,         // OpenCom:Lost:<text>
  kPortBack,         // OpenCom:Back:&{...}
  kDetectOk,         // CheckCom:OK:&{...}: a start on the port detection found
  kDetectNotFound,   // CheckCom:NotFound
  kDetectProbe,      // CheckCom:<port>:<frame>=<reply or Err:text>
  kDetectOpenError,  // CheckCom:<port>:Err:<text>
  kDrained,          // Warn.Lj:<bytes>
  kTry,              // try...
  kTick,             // FixRead: <time> <timeout>
  kSendOk,           // FixRead:SendOk: <count> <frame>
  kSendError,        // FixRead:SendErr: <frame> <text>
  kRecord,           // Rc:Cmd: <record>
  kReply,            // Rc:O:<command>=<bytes>
  kRead,             // Rf:W:<count><<bytes>
  kReadError,        // Rf:E: <text>
  kConflictFound,    // 串口多主机并发冲突
  kConflictCleared,  // 冲突解除
  kConflictNotice,   // 冲突状态变更: ct....
  kTableError,       // Err:Invalid:txCmd_fixread:<entry>
};

// One line taken apart. The views point into the line given to ParseLogLine.
struct LogLine {
  LineKind kind = LineKind::kOther;
  LogTime time = 0;
  // kRecord: its bytes 1 and 2; kReply: its command; kSendOk, kSendError: the
  // frame's first two bytes; kRead: the first two bytes read (count >= 2).
  std::uint8_t address = 0;
  std::uint8_t function = 0;
  // kRecord: the bytes it asks for; kReply, kRead: bytes that came;
  // kSendOk: bytes written.
  std::uint32_t count = 0;
  // kReply, kRead: the bytes as hex; kSendOk, kSendError: the frame as hex.
  std::string_view hex;
  // kPortLost, kReadError, kSendError, kOpenError, kDetectOpenError: the error text.
  std::string_view text;
};

// The minute of the last stamp read and its time: consecutive lines nearly
// always share it, and then the two digits of the seconds tell the time, with
// no date to read.
class StampCache {
 public:
  std::optional<LogTime> Parse(std::string_view stamp);

 private:
  static constexpr std::size_t kMinuteLength = 17;  // YYYY/MM/DD HH:MM:

  std::array<char, kMinuteLength> minute_{};
  std::optional<LogTime> minuteTime_;  // the time at its second 00
};

// Takes one line apart: quorl's own line ("YYYY/MM/DD HH:MM:SS message"), or
// such a line behind a prefix ended by ": ", as the system journal shows it.
// The line comes without its line end. Anything else is kOther.
LogLine ParseLogLine(std::string_view line, StampCache* cache = nullptr);

}  // namespace report
