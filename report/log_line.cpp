/*
 * Sorts one log line into a kind and the fields that go with it. ParseLogLine tries the whole text
 * as quorl's own line, then again after each ": " near its start, where a journal prefix may end.
 * ParseOwnLine checks the stamp and hands the message to ParseMessage, which picks a parser by the
 * first byte. The parsers set a kind only once the shape they ask for is there, so kOther means
 * not recognised, and it is what keeps the search going.
 */
#include "report/log_line.h"

#include <algorithm>
#include <array>
#include <optional>

#include "support/hex.h"

namespace report {

namespace {

constexpr std::size_t kStampLength = 19;  // YYYY/MM/DD HH:MM:SS
// The journal's prefix (date, host, unit and process id) is far shorter.
constexpr std::size_t kJournalPrefixLimit = 512;

// Cuts the prefix off only when it is there, so a failed try leaves the text whole for the next
// one in an else-if chain.
bool Consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix))
    return false;
  text.remove_prefix(prefix.size());
  return true;
}

// A decimal count of at most nine digits, nothing else.
std::optional<std::uint32_t> ParseCount(std::string_view digits) {
  // Nine digits reach 999999999, which fits 32 bits; ten could pass 4294967295 and wrap.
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

void ParseOpenCom(std::string_view rest, LogLine* line) {
  if (Consume(rest, "OK:")) {
    if (IsConfigRecord(rest))
      line->kind = LineKind::kOpenOk;
  } else if (Consume(rest, "Lost:")) {
    line->kind = LineKind::kPortLost;
    line->text = rest;
  } else if (Consume(rest, "Back:")) {
    if (IsConfigRecord(rest))
      line->kind = LineKind::kPortBack;
  } else if (const std::size_t err = rest.find(":Err:"); err != 0 && err != rest.npos) {
    line->kind = LineKind::kOpenError;
    // Skips the five characters of ":Err:", so "COM3:Err:denied" gives "denied".
    line->text = rest.substr(err + 5);
  }
}

void ParseCheckCom(std::string_view rest, LogLine* line) {
  if (Consume(rest, "OK:")) {
    if (IsConfigRecord(rest))
      line->kind = LineKind::kDetectOk;
    // Returns even when the record is damaged, so that "OK" is not taken for the name before the
    // colon below.
    return;
  }
  if (rest == "NotFound") {
    line->kind = LineKind::kDetectNotFound;
    return;
  }
  const std::size_t colon = rest.find(':');
  if (colon == 0 || colon == rest.npos)
    return;
  // "COM3:0140=Err:timeout" leaves "0140=Err:timeout": hex before the equals sign, and hex or an
  // error after it.
  rest.remove_prefix(colon + 1);
  if (Consume(rest, "Err:")) {
    line->kind = LineKind::kDetectOpenError;
    line->text = rest;
    return;
  }
  const std::size_t equals = rest.find('=');
  if (equals == rest.npos || !IsHexOf(rest.substr(0, equals), 1))
    return;
  const std::string_view reply = rest.substr(equals + 1);
  if (reply.starts_with("Err:") || support::IsHexText(reply))
    line->kind = LineKind::kDetectProbe;
}

// The first two bytes of hex text already checked.
void SetCommand(std::string_view hex, LogLine* line) {
  // Callers must have checked at least four hex digits: "0140" gives address 0x01 and function
  // 0x40.
  std::array<std::uint8_t, 2> command{};
  support::HexDecodeInto(hex, command);
  line->address = command[0];
  line->function = command[1];
}

void ParseFixRead(std::string_view rest, LogLine* line) {
  if (Consume(rest, "SendOk: ")) {
    const std::size_t space = rest.find(' ');
    if (space == rest.npos)
      return;
    // Count and frame are both checked before the line is touched, so a damaged one leaves no
    // fields half set.
    const std::optional<std::uint32_t> count = ParseCount(rest.substr(0, space));
    const std::string_view frame = rest.substr(space + 1);
    if (!count || !IsHexOf(frame, 2))
      return;
    line->kind = LineKind::kSendOk;
    line->count = *count;
    line->hex = frame;
    SetCommand(frame, line);
  } else if (Consume(rest, "SendErr: ")) {
    const std::size_t space = rest.find(' ');
    // Without a space, npos makes substr take all that is left as the frame, and the text stays
    // empty.
    const std::string_view frame = rest.substr(0, space);
    if (!IsHexOf(frame, 2))
      return;
    line->kind = LineKind::kSendError;
    line->hex = frame;
    line->text = space == rest.npos ? std::string_view() : rest.substr(space + 1);
    SetCommand(frame, line);
  } else if (Consume(rest, " ")) {
    // The tick's time and the reply timeout.
    const std::size_t space = rest.find(' ');
    // Exactly two words: the one space may be neither first nor last, and a second space refuses
    // the line.
    if (space != 0 && space != rest.npos && space + 1 < rest.size() &&
        rest.find(' ', space + 1) == rest.npos)
      line->kind = LineKind::kTick;
  }
}

void ParseRecord(std::string_view hex, LogLine* line) {
  // quorl's records are three bytes: reply length, address, function code.
  if (!IsHexOf(hex, 3))
    return;
  std::array<std::uint8_t, 3> record{};
  support::HexDecodeInto(hex, record);
  // "080103" gives count 8, address 1 and function 3.
  line->kind = LineKind::kRecord;
  line->count = record[0];
  line->address = record[1];
  line->function = record[2];
}

void ParseReply(std::string_view rest, LogLine* line) {
  // In "0140=014002" the command is 0140 and the reply has 3 bytes.
  if (rest.size() < 5 || rest[4] != '=' || !IsHexOf(rest.substr(0, 4), 2))
    return;
  const std::string_view bytes = rest.substr(5);
  if (!IsHexOf(bytes, 1))
    return;
  line->kind = LineKind::kReply;
  line->count = static_cast<std::uint32_t>(bytes.size() / 2);
  line->hex = bytes;
  // Decodes the digits before the equals sign, not the start of the reply, which may name
  // something else.
  SetCommand(rest, line);
}

void ParseRead(std::string_view rest, LogLine* line) {
  const std::size_t less = rest.find('<');
  if (less == rest.npos)
    return;
  const std::optional<std::uint32_t> count = ParseCount(rest.substr(0, less));
  const std::string_view bytes = rest.substr(less + 1);
  // A line cut short shows fewer bytes than its count.
  if (!count || *count == 0 || bytes.size() != 2 * std::size_t{*count} ||
      !support::IsHexText(bytes))
    return;
  // "3<010302" passes: a count of 3 and six digits.
  line->kind = LineKind::kRead;
  line->count = *count;
  line->hex = bytes;
  // A single byte holds no function code, so address and function keep their defaults.
  if (*count >= 2)
    SetCommand(bytes, line);
}

// Rc: and Rf: lines, nearly all of a long log.
void ParseListenerLine(std::string_view rest, LogLine* line) {
  if (Consume(rest, "Rf:W:"))
    return ParseRead(rest, line);
  if (Consume(rest, "Rc:O:"))
    return ParseReply(rest, line);
  if (Consume(rest, "Rc:Cmd: "))
    return ParseRecord(rest, line);
  if (Consume(rest, "Rf:E:")) {
    // The space is optional, so the result doesn't matter.
    Consume(rest, " ");
    line->kind = LineKind::kReadError;
    line->text = rest;
  }
}

// The conflict lines, in Chinese as quorl writes them.
void ParseConflictLine(std::string_view message, LogLine* line) {
  if (message == "串口多主机并发冲突")
    line->kind = LineKind::kConflictFound;
  else if (message == "冲突解除")
    line->kind = LineKind::kConflictCleared;
  else if (message.starts_with("冲突状态变更: ct."))
    line->kind = LineKind::kConflictNotice;
}

// The first byte tells the family of the line, so each line is compared
// with its few possible beginnings only.
void ParseMessage(std::string_view message, LogLine* line) {
  std::string_view rest = message;
  // front() needs at least one byte, which ParseOwnLine's length check provides. The conflict
  // lines begin with a byte of a Chinese character, so they reach the default.
  switch (message.front()) {
    case 'R':
      return ParseListenerLine(message, line);
    case 'F':
      if (Consume(rest, "FixRead:"))
        ParseFixRead(rest, line);
      return;
    case 't':
      if (message == "try...")
        line->kind = LineKind::kTry;
      return;
    case 'O':
      if (Consume(rest, "OpenCom:"))
        ParseOpenCom(rest, line);
      return;
    case 'C':
      if (Consume(rest, "CheckCom:"))
        ParseCheckCom(rest, line);
      return;
    case 'W':
      if (Consume(rest, "Warn.Lj:") && IsHexOf(rest, 1))
        line->kind = LineKind::kDrained;
      return;
    case 'E':
      if (message.starts_with("Err:Invalid:txCmd_fixread:"))
        line->kind = LineKind::kTableError;
      return;
    default:
      return ParseConflictLine(message, line);
  }
}

// quorl's own line: the stamp, one space, a message.
LogLine ParseOwnLine(std::string_view line, StampCache* cache) {
  LogLine parsed;
  // Stamp and space take 20 characters, so asking for more than 20 leaves at least one for the
  // message.
  if (line.size() <= kStampLength + 1 || line[kStampLength] != ' ')
    return parsed;
  const std::string_view stamp = line.substr(0, kStampLength);
  const std::optional<LogTime> time = cache ? cache->Parse(stamp) : ParseLogStamp(stamp);
  if (!time)
    return parsed;
  ParseMessage(line.substr(kStampLength + 1), &parsed);
  // Only a recognised line carries a time; a good stamp before an unknown message is dropped.
  if (parsed.kind != LineKind::kOther)
    parsed.time = *time;
  return parsed;
}

}  // namespace

std::optional<LogTime> StampCache::Parse(std::string_view stamp) {
  // Neighbouring lines often share their second, and comparing the text is cheaper than parsing it
  // again.
  if (time_ && stamp.size() == last_.size() &&
      std::equal(stamp.begin(), stamp.end(), last_.begin()))
    return time_;
  // A failed parse empties time_, so the older text still in last_ can't match on the next call.
  time_ = ParseLogStamp(stamp);
  if (time_)
    std::copy(stamp.begin(), stamp.end(), last_.begin());
  return time_;
}

LogLine ParseLogLine(std::string_view line, StampCache* cache) {
  LogLine parsed = ParseOwnLine(line, cache);
  if (parsed.kind != LineKind::kOther)
    return parsed;
  // A journal line: "Dec 15 15:00:39 host quorl[812]: " and then quorl's line.
  const std::string_view head = line.substr(0, kJournalPrefixLimit);
  // Only the search is limited to the head; each candidate runs to the end of the line. The colons
  // inside "15:00:39" have no space after them, so the first try in the example starts after
  // "quorl[812]: ".
  for (std::size_t at = head.find(": "); at != head.npos; at = head.find(": ", at + 1)) {
    parsed = ParseOwnLine(line.substr(at + 2), cache);
    if (parsed.kind != LineKind::kOther)
      return parsed;
  }
  return parsed;
}

}  // namespace report
