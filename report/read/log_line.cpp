#include "report/read/log_line.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "serialutil/log_vocabulary.h"
#include "support/hex.h"

namespace report {

namespace {

constexpr std::size_t kStampLength = 19;  // YYYY/MM/DD HH:MM:SS
// The journal's prefix (date, host, unit and process id) is far shorter.
constexpr std::size_t kJournalPrefixLimit = 512;

// Whether `text` begins with `kPrefix`: a compare of a length known when
// compiling, which the compiler writes out in place, with no call.
template <const std::string_view& kPrefix>
bool StartsWith(std::string_view text) {
  constexpr std::size_t kLength = kPrefix.size();
  return text.size() >= kLength && std::memcmp(text.data(), kPrefix.data(), kLength) == 0;
}

template <const std::string_view& kPrefix>
bool Consume(std::string_view& text) {
  if (!StartsWith<kPrefix>(text))
    return false;
  text.remove_prefix(kPrefix.size());
  return true;
}

// The seconds of a stamp: its last two digits, 00 to 59.
std::optional<int> SecondsOf(std::string_view stamp) {
  const char tens = stamp[kStampLength - 2];
  const char ones = stamp[kStampLength - 1];
  if (tens < '0' || tens > '5' || ones < '0' || ones > '9')
    return std::nullopt;
  return (tens - '0') * 10 + (ones - '0');
}

// A decimal count of at most nine digits, nothing else.
std::optional<std::uint32_t> ParseCount(std::string_view digits) {
  if (digits.empty() || digits.size() > 9)
    return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// Hex text of at least `minBytes` bytes.
bool IsHexOf(std::string_view hex, std::size_t minBytes) {
  return hex.size() >= 2 * minBytes && support::IsHexText(hex);
}

// "&{name baud timeout}", as the configuration record prints.
bool IsConfigRecord(std::string_view text) {
  return text.size() >= 3 && text.starts_with("&{") && text.ends_with('}');
}

// The program's lines as the vocabulary writes them: the text each begins
// with, and the text between its values.
namespace logline = serialutil::logline;
using serialutil::LiteralPiece;

constexpr std::string_view kOpenOk = LiteralPiece(logline::kOpenOk, 0);
constexpr std::string_view kPortLost = LiteralPiece(logline::kPortLost, 0);
constexpr std::string_view kPortBack = LiteralPiece(logline::kPortBack, 0);
constexpr std::string_view kOpenError = LiteralPiece(logline::kOpenError, 0);
constexpr std::string_view kOpenErrorAfterPort = LiteralPiece(logline::kOpenError, 1);
constexpr std::string_view kDetectOk = LiteralPiece(logline::kDetectOk, 0);
constexpr std::string_view kDetectNotFound = LiteralPiece(logline::kDetectNotFound, 0);
constexpr std::string_view kDetect = LiteralPiece(logline::kDetectProbeReply, 0);
constexpr std::string_view kDetectAfterPort = LiteralPiece(logline::kDetectProbeReply, 1);
constexpr std::string_view kDetectAfterFrame = LiteralPiece(logline::kDetectProbeReply, 2);
constexpr std::string_view kDetectOpenErrorAfterPort = LiteralPiece(logline::kDetectOpenError, 1);
constexpr std::string_view kDetectProbeErrorAfterFrame =
    LiteralPiece(logline::kDetectProbeError, 2);
constexpr std::string_view kDrained = LiteralPiece(logline::kDrained, 0);
constexpr std::string_view kTry = LiteralPiece(logline::kTry, 0);
constexpr std::string_view kTick = LiteralPiece(logline::kTick, 0);
constexpr std::string_view kSendOk = LiteralPiece(logline::kSendOk, 0);
constexpr std::string_view kSendError = LiteralPiece(logline::kSendError, 0);
constexpr std::string_view kNotice = LiteralPiece(logline::kNotice, 0);
constexpr std::string_view kRecord = LiteralPiece(logline::kRecord, 0);
constexpr std::string_view kReply = LiteralPiece(logline::kReply, 0);
constexpr std::string_view kReplyAfterCommand = LiteralPiece(logline::kReply, 1);
constexpr std::string_view kRead = LiteralPiece(logline::kRead, 0);
constexpr std::string_view kReadAfterCount = LiteralPiece(logline::kRead, 1);
constexpr std::string_view kReadError = LiteralPiece(logline::kReadError, 0);
constexpr std::string_view kConflictFound = LiteralPiece(logline::kConflictFound, 0);
constexpr std::string_view kConflictCleared = LiteralPiece(logline::kConflictCleared, 0);
constexpr std::string_view kTableError = LiteralPiece(logline::kTableError, 0);
// A line of operands puts one space before each value.
constexpr std::string_view kSpace = " ";

// The OpenCom: lines; the more specific beginnings are tried first.
void ParseOpenCom(std::string_view rest, LogLine* line) {
  if (Consume<kOpenOk>(rest)) {
    if (IsConfigRecord(rest))
      line->kind = LineKind::kOpenOk;
  } else if (Consume<kPortLost>(rest)) {
    line->kind = LineKind::kPortLost;
    line->text = rest;
  } else if (Consume<kPortBack>(rest)) {
    if (IsConfigRecord(rest))
      line->kind = LineKind::kPortBack;
  } else if (Consume<kOpenError>(rest)) {
    const std::size_t err = rest.find(kOpenErrorAfterPort);
    if (err != 0 && err != rest.npos) {
      line->kind = LineKind::kOpenError;
      line->text = rest.substr(err + kOpenErrorAfterPort.size());
    }
  }
}

// The CheckCom: lines.
void ParseCheckCom(std::string_view rest, LogLine* line) {
  if (Consume<kDetectOk>(rest)) {
    if (IsConfigRecord(rest))
      line->kind = LineKind::kDetectOk;
    return;
  }
  if (rest == kDetectNotFound) {
    line->kind = LineKind::kDetectNotFound;
    return;
  }
  if (!Consume<kDetect>(rest))
    return;
  // The port's name, then an open error or a probe and its outcome.
  const std::size_t portEnd = rest.find(kDetectAfterPort);
  if (portEnd == 0 || portEnd == rest.npos)
    return;
  rest.remove_prefix(portEnd);
  if (Consume<kDetectOpenErrorAfterPort>(rest)) {
    line->kind = LineKind::kDetectOpenError;
    line->text = rest;
    return;
  }
  rest.remove_prefix(kDetectAfterPort.size());
  const std::size_t frameEnd = rest.find(kDetectAfterFrame);
  if (frameEnd == rest.npos || !IsHexOf(rest.substr(0, frameEnd), 1))
    return;
  rest.remove_prefix(frameEnd);
  if (StartsWith<kDetectProbeErrorAfterFrame>(rest) ||
      (Consume<kDetectAfterFrame>(rest) && support::IsHexText(rest)))
    line->kind = LineKind::kDetectProbe;
}

// The first two bytes of hex text already checked.
void SetCommand(std::string_view hex, LogLine* line) {
  std::array<std::uint8_t, 2> command{};
  support::HexDecodeInto(hex, command);
  line->address = command[0];
  line->function = command[1];
}

// A count, `separator`, then hex text (not yet checked).
struct CountedHex {
  std::uint32_t count = 0;
  std::string_view hex;
};
std::optional<CountedHex> SplitCount(std::string_view rest, std::string_view separator) {
  const std::size_t end = rest.find(separator);
  if (end == rest.npos)
    return std::nullopt;
  const std::optional<std::uint32_t> count = ParseCount(rest.substr(0, end));
  if (!count)
    return std::nullopt;
  return CountedHex{*count, rest.substr(end + separator.size())};
}

void ParseSendOk(std::string_view rest, LogLine* line) {
  // The count written, then the frame.
  const std::optional<CountedHex> sent = SplitCount(rest, kSpace);
  if (!sent || !IsHexOf(sent->hex, 2))
    return;
  line->kind = LineKind::kSendOk;
  line->count = sent->count;
  line->hex = sent->hex;
  SetCommand(sent->hex, line);
}

void ParseSendError(std::string_view rest, LogLine* line) {
  // The frame, then the error's text.
  const std::size_t space = rest.find(kSpace);
  const std::string_view frame = rest.substr(0, space);
  if (!IsHexOf(frame, 2))
    return;
  line->kind = LineKind::kSendError;
  line->hex = frame;
  line->text = space == rest.npos ? std::string_view() : rest.substr(space + kSpace.size());
  SetCommand(frame, line);
}

void ParseTick(std::string_view rest, LogLine* line) {
  // The tick's time and the reply timeout.
  const std::size_t space = rest.find(kSpace);
  if (space != 0 && space != rest.npos && space + 1 < rest.size() &&
      rest.find(kSpace, space + 1) == rest.npos)
    line->kind = LineKind::kTick;
}

void ParseRecord(std::string_view hex, LogLine* line) {
  // quorl's records are three bytes: reply length, address, function code.
  if (!IsHexOf(hex, 3))
    return;
  std::array<std::uint8_t, 3> record{};
  support::HexDecodeInto(hex, record);
  line->kind = LineKind::kRecord;
  line->count = record[0];
  line->address = record[1];
  line->function = record[2];
}

void ParseReply(std::string_view rest, LogLine* line) {
  // The command (four hex digits), then the bytes.
  constexpr std::size_t kCommandDigits = 4;
  if (rest.size() < kCommandDigits ||
      !StartsWith<kReplyAfterCommand>(rest.substr(kCommandDigits)) ||
      !IsHexOf(rest.substr(0, kCommandDigits), 2))
    return;
  const std::string_view bytes = rest.substr(kCommandDigits + kReplyAfterCommand.size());
  if (!IsHexOf(bytes, 1))
    return;
  line->kind = LineKind::kReply;
  line->count = static_cast<std::uint32_t>(bytes.size() / 2);
  line->hex = bytes;
  SetCommand(rest, line);
}

void ParseRead(std::string_view rest, LogLine* line) {
  const std::optional<CountedHex> read = SplitCount(rest, kReadAfterCount);
  // A line cut short shows fewer bytes than its count.
  if (!read || read->count == 0 || read->hex.size() != 2 * std::size_t{read->count} ||
      !support::IsHexText(read->hex))
    return;
  line->kind = LineKind::kRead;
  line->count = read->count;
  line->hex = read->hex;
  if (read->count >= 2)
    SetCommand(read->hex, line);
}

// A line of operands: `kTag`, one space, the values `parse` takes apart. True
// when the message begins with the tag, whatever follows.
template <const std::string_view& kTag>
bool ParseOperands(std::string_view message, void (*parse)(std::string_view values, LogLine* line),
                   LogLine* line) {
  if (!Consume<kTag>(message))
    return false;
  if (Consume<kSpace>(message))
    parse(message, line);
  return true;
}

// The listener's lines, nearly all of a long log.
void ParseListenerLine(std::string_view message, LogLine* line) {
  std::string_view rest = message;
  if (Consume<kRead>(rest))
    return ParseRead(rest, line);
  if (Consume<kReply>(rest))
    return ParseReply(rest, line);
  if (ParseOperands<kRecord>(message, ParseRecord, line))
    return;
  if (Consume<kReadError>(rest)) {
    Consume<kSpace>(rest);
    line->kind = LineKind::kReadError;
    line->text = rest;
  }
}

// The poller's FixRead: lines; FixRead: begins the other two, so it comes last.
void ParseFixRead(std::string_view message, LogLine* line) {
  if (!ParseOperands<kSendOk>(message, ParseSendOk, line) &&
      !ParseOperands<kSendError>(message, ParseSendError, line))
    ParseOperands<kTick>(message, ParseTick, line);
}

// The lines in Chinese: the conflict and the notices of its state.
void ParseConflictLine(std::string_view message, LogLine* line) {
  std::string_view rest = message;
  if (message == kConflictFound) {
    line->kind = LineKind::kConflictFound;
  } else if (message == kConflictCleared) {
    line->kind = LineKind::kConflictCleared;
  } else if (Consume<kNotice>(rest)) {
    if (Consume<kSpace>(rest) && rest.starts_with(logline::kNoticePrefix))
      line->kind = LineKind::kConflictNotice;
  }
}

// The first byte tells the family of a line, so that each line is compared
// with its few possible beginnings only. A family's lines share their first
// byte; two families sharing one would not compile, and a line filed under
// the wrong one fails the vocabulary test.
void ParseMessage(std::string_view message, LogLine* line) {
  std::string_view rest = message;
  switch (message.front()) {
    case kRead.front():  // and the listener's other lines
      return ParseListenerLine(message, line);
    case kTick.front():  // and the other FixRead: lines
      return ParseFixRead(message, line);
    case kTry.front():
      if (message == kTry)
        line->kind = LineKind::kTry;
      return;
    case kOpenError.front():  // and the other OpenCom: lines
      ParseOpenCom(message, line);
      return;
    case kDetect.front():  // and the other CheckCom: lines
      ParseCheckCom(message, line);
      return;
    case kDrained.front():
      if (Consume<kDrained>(rest) && IsHexOf(rest, 1))
        line->kind = LineKind::kDrained;
      return;
    case kTableError.front():
      if (StartsWith<kTableError>(message))
        line->kind = LineKind::kTableError;
      return;
    default:
      return ParseConflictLine(message, line);
  }
}

// quorl's own line: the stamp, one space, a message.
LogLine ParseOwnLine(std::string_view line, StampCache* cache) {
  LogLine parsed;
  if (line.size() <= kStampLength + 1 || line[kStampLength] != ' ')
    return parsed;
  const std::string_view stamp = line.substr(0, kStampLength);
  const std::optional<LogTime> time = cache ? cache->Parse(stamp) : ParseLogStamp(stamp);
  if (!time)
    return parsed;
  ParseMessage(line.substr(kStampLength + 1), &parsed);
  if (parsed.kind != LineKind::kOther)
    parsed.time = *time;
  return parsed;
}

}  // namespace

std::optional<LogTime> StampCache::Parse(std::string_view stamp) {
  if (minuteTime_ && stamp.size() == kStampLength &&
      std::memcmp(stamp.data(), minute_.data(), kMinuteLength) == 0) {
    const std::optional<int> seconds = SecondsOf(stamp);
    if (!seconds)
      return std::nullopt;
    return *minuteTime_ + *seconds;
  }
  const std::optional<LogTime> time = ParseLogStamp(stamp);
  if (!time)
    return time;
  if (const std::optional<int> seconds = SecondsOf(stamp)) {
    std::copy_n(stamp.begin(), kMinuteLength, minute_.begin());
    minuteTime_ = *time - *seconds;
  }
  return time;
}

LogLine ParseLogLine(std::string_view line, StampCache* cache) {
  LogLine parsed = ParseOwnLine(line, cache);
  if (parsed.kind != LineKind::kOther)
    return parsed;
  // A journal line: "Dec 15 15:00:39 host quorl[812]: " and then quorl's line.
  const std::string_view head = line.substr(0, kJournalPrefixLimit);
  for (std::size_t at = head.find(": "); at != head.npos; at = head.find(": ", at + 1)) {
    parsed = ParseOwnLine(line.substr(at + 2), cache);
    if (parsed.kind != LineKind::kOther)
      return parsed;
  }
  return parsed;
}

}  // namespace report
