#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/format.h"
#include "support/log.h"

// Every kind of line quorl writes to its log, written once. The program
// writes its lines from these texts and quorl-report reads the log by them:
// a new line goes here, and the report must learn it
// (tests/report/read/log_line_test.cpp fails for an entry it does not know).
// They live in this layer because it writes the lowest of them, the drain
// line of SendAndRecv.
namespace serialutil {

// How a line's message is made from its text and values.
enum class LineForm : std::uint8_t {
  kFormat,    // printf-style: the text is the format (as support::Logf)
  kOperands,  // the text is a tag, the values follow it, one space apart (as support::Log)
};

struct LineText {
  std::string_view text;
  LineForm form;
};

namespace logline {

// Start-up on the port -com names, and that port lost and back while in use.
inline constexpr LineText kOpenOk{"OpenCom:OK:%v", LineForm::kFormat};
inline constexpr LineText kOpenError{"OpenCom:%s:Err:%s", LineForm::kFormat};
inline constexpr LineText kPortLost{"OpenCom:Lost:%s", LineForm::kFormat};
inline constexpr LineText kPortBack{"OpenCom:Back:%v", LineForm::kFormat};

// Port detection (CheckCom), and start-up when it found no port.
inline constexpr LineText kDetectOpenError{"CheckCom:%s:Err:%s\n", LineForm::kFormat};
inline constexpr LineText kDetectProbeError{"CheckCom:%s:%s=Err:%s\n", LineForm::kFormat};
inline constexpr LineText kDetectProbeReply{"CheckCom:%s:%s=%s\n", LineForm::kFormat};
inline constexpr LineText kDetectOk{"CheckCom:OK:%v", LineForm::kFormat};
inline constexpr LineText kDetectNotFound{"CheckCom:NotFound", LineForm::kOperands};

// Stray bytes read before an exchange sends (SendAndRecv).
inline constexpr LineText kDrained{"Warn.Lj:%s", LineForm::kFormat};

// The polling worker.
inline constexpr LineText kTry{"try...", LineForm::kOperands};
inline constexpr LineText kTick{"FixRead:", LineForm::kOperands};  // tick time, reply timeout
inline constexpr LineText kSendOk{"FixRead:SendOk:", LineForm::kOperands};      // count, frame
inline constexpr LineText kSendError{"FixRead:SendErr:", LineForm::kOperands};  // frame, error
inline constexpr LineText kNotice{"冲突状态变更:", LineForm::kOperands};        // a notice below

// The listener worker.
inline constexpr LineText kRecord{"Rc:Cmd:", LineForm::kOperands};  // the hand-off record
inline constexpr LineText kReply{"Rc:O:%s=%s\n", LineForm::kFormat};
inline constexpr LineText kRead{"Rf:W:%d<%s\n", LineForm::kFormat};
inline constexpr LineText kReadError{"Rf:E:", LineForm::kOperands};  // error
inline constexpr LineText kConflictFound{"串口多主机并发冲突", LineForm::kOperands};
inline constexpr LineText kConflictCleared{"冲突解除", LineForm::kOperands};

// The fatal stop on a command table entry that is not hex.
inline constexpr LineText kTableError{"Err:Invalid:txCmd_fixread:%s", LineForm::kFormat};

inline constexpr std::array kAll{
    kOpenOk,
    kOpenError,
    kPortLost,
    kPortBack,
    kDetectOpenError,
    kDetectProbeError,
    kDetectProbeReply,
    kDetectOk,
    kDetectNotFound,
    kDrained,
    kTry,
    kTick,
    kSendOk,
    kSendError,
    kNotice,
    kRecord,
    kReply,
    kRead,
    kReadError,
    kConflictFound,
    kConflictCleared,
    kTableError,
};

// The conflict notices the listener sends the poller, which logs those that
// begin with kNoticePrefix after kNotice.
inline constexpr std::string_view kNoticePrefix = "ct.";
inline constexpr std::string_view kNoticeFound = "ct.find@";  // and the local time
inline constexpr std::string_view kNoticeCleared = "ct.cancel";

}  // namespace logline

// The literal text of a line between its values: piece 0 before the first
// value, piece 1 between the first and the second, and so on; nothing past
// the last. A format's closing line break ends the line and belongs to no
// piece. A line of operands has one piece, its tag.
constexpr std::string_view LiteralPiece(const LineText& line, std::size_t index) {
  std::string_view text = line.text;
  if (text.ends_with('\n'))
    text.remove_suffix(1);
  if (line.form == LineForm::kOperands)
    return index == 0 ? text : std::string_view();
  for (;; --index) {
    const std::size_t verb = text.find('%');
    if (index == 0)
      return text.substr(0, verb);
    if (verb == std::string_view::npos || verb + 2 > text.size())
      return {};
    text.remove_prefix(verb + 2);  // a verb is % and one letter
  }
}

// The message of a line (the logger puts the stamp before it).
std::string LineMessage(const LineText& line, std::initializer_list<support::FormatArg> values);

// Writes one line through the process logger.
template <class... Values>
void WriteLine(const LineText& line, const Values&... values) {
  support::ProcessLogger().Write(LineMessage(line, {support::FormatArg(values)...}));
}

}  // namespace serialutil
