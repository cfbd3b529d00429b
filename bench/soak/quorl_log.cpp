/*
 * Turns quorl's log lines into polls, port periods and conflicts in one pass, made by the
 * constructor. Every line is parsed first, then Take sorts them in order, pairing records and
 * sends with ticks by count and replies by what the listener logged last. TakeBytes joins the
 * bytes read in a period into one run and notes where each line's share begins, so that
 * LineOfOffset and BytesOfLine can go from offset to line and back.
 */
#include "bench/soak/quorl_log.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "report/read/log_time.h"
#include "serialutil/log_vocabulary.h"
#include "support/hex.h"

namespace soak {

namespace {

using report::LineKind;

constexpr std::string_view kTickTag = serialutil::LiteralPiece(serialutil::logline::kTick, 0);

}  // namespace

// Finds the tag anywhere in the line and reads the word after it. A missing tag, a short or
// malformed time, or a zone that is neither Z nor an offset gives nullopt.
std::optional<TickTime> ParseTick(std::string_view line) {
  const std::size_t tag = line.find(kTickTag);
  if (tag == line.npos)
    return std::nullopt;
  std::string_view time = line.substr(tag + kTickTag.size());
  while (time.starts_with(' '))
    time.remove_prefix(1);
  time = time.substr(0, time.find(' '));
  // "2026-12-18T04:52:12.48287039Z" or "...+08:00": the date and time as the
  // log stamp has them, the fraction, the zone.
  constexpr std::size_t kWhole = 19;
  // One character more than the whole seconds is required, so that `time[at]` below exists.
  if (time.size() < kWhole + 1 || time[10] != 'T')
    return std::nullopt;
  std::string stamp(time.substr(0, kWhole));
  // Puts the text in the form ParseLogStamp is given: "2026-12-18T04:52:12" becomes "2026/12/18
  // 04:52:12".
  stamp[4] = stamp[7] = '/';
  stamp[10] = ' ';
  const std::optional<report::LogTime> whole = report::ParseLogStamp(stamp);
  if (!whole)
    return std::nullopt;
  std::size_t at = kWhole;
  Micros micros = 0;
  if (time[at] == '.') {
    // Each digit weighs a tenth of the one before, and after six the scale is 0, so further digits
    // are read but add nothing: .48287039 gives 482870.
    Micros scale = 100'000;
    for (++at; at < time.size() && time[at] >= '0' && time[at] <= '9'; ++at) {
      micros += (time[at] - '0') * scale;
      scale /= 10;
    }
  }
  // Empty when the text ends with the fraction, which the branches below refuse.
  const std::string_view zone = time.substr(std::min(at, time.size()));
  std::int64_t east = 0;  // seconds the local time is ahead of UTC
  if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    // "+08:00" gives 28800, which is taken off the local time to reach UTC.
    east = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 3600 +
           ((zone[4] - '0') * 10 + (zone[5] - '0')) * 60;
    east = zone[0] == '-' ? -east : east;
  } else if (zone != "Z") {
    return std::nullopt;
  }
  return TickTime{static_cast<double>(*whole) + static_cast<double>(micros) / 1e6,
                  (*whole - east) * 1'000'000 + micros};
}

// Take indexes both `parsed_` and `bytesOfLine_`, so they are filled and sized before its first
// call. It must see the lines in order, since it pairs by running counts.
QuorlLog::QuorlLog(std::vector<LoggedLine> lines) : lines_(std::move(lines)) {
  parsed_.reserve(lines_.size());
  bytesOfLine_.resize(lines_.size());
  report::StampCache cache;
  for (const LoggedLine& line : lines_)
    parsed_.push_back(report::ParseLogLine(line.text, &cache));
  for (std::size_t i = 0; i < lines_.size(); ++i)
    Take(i);
}

void QuorlLog::Take(std::size_t i) {
  const report::LogLine& l = parsed_[i];
  switch (l.kind) {
    case LineKind::kPortBack:
      back_.push_back(i);
      [[fallthrough]];
    case LineKind::kOpenOk:
      // Either way of getting the port starts a new period, even if the one before has no loss
      // line.
      periods_.push_back(HeldPeriod{i, {}, {}, {}, {}});
      return;
    case LineKind::kPortLost:
      lost_.push_back(i);
      // Only the first loss closes a period; a further one is still listed in `lost_`.
      if (!periods_.empty() && !periods_.back().lost)
        periods_.back().lost = i;
      return;
    case LineKind::kTick: {
      Poll poll;
      poll.tick = i;
      const std::optional<TickTime> tick = ParseTick(lines_[i].text);
      // A tick whose time cannot be read still becomes a poll. Leaving it out would shift every
      // later record and send to the wrong tick.
      poll.tickSeconds = tick ? tick->localSeconds : std::numeric_limits<double>::quiet_NaN();
      if (tick)
        poll.tickWall = tick->utcMicros;
      polls_.push_back(std::move(poll));
      return;
    }
    case LineKind::kRecord:
      lastListenerRecord_.reset();
      if (records_ < polls_.size()) {
        polls_[records_].record = i;
        lastListenerRecord_ = records_;
      }
      // Counted even when no tick is there to take it, so the third record belongs to `polls_[2]`
      // or to none.
      ++records_;
      return;
    case LineKind::kSendOk:
    case LineKind::kSendError:
      if (sends_ < polls_.size()) {
        Poll& poll = polls_[sends_];
        poll.send = i;
        poll.sent = l.kind == LineKind::kSendOk;
        poll.frame = support::HexDecode(l.hex).value_or(support::Bytes{});
        // A write that went through belongs to the port it went to, also when
        // its line comes after the one that said the port was lost.
        if (poll.sent && !periods_.empty())
          periods_.back().sent.push_back(sends_);
      }
      ++sends_;
      return;
    case LineKind::kReply:
      // Only a reply that directly follows the record among the listener's lines is the poll's.
      // The reset at the end keeps a second reply from replacing it.
      if (lastListenerRecord_)
        polls_[*lastListenerRecord_].reply = i;
      TakeBytes(i);
      break;
    case LineKind::kRead:
      TakeBytes(i);
      break;
    case LineKind::kConflictFound:
      conflicts_.push_back(ConflictSpan{i, {}});
      break;
    case LineKind::kConflictCleared:
      if (!conflicts_.empty() && !conflicts_.back().cleared)
        conflicts_.back().cleared = i;
      break;
    case LineKind::kReadError:
      break;
    default:
      return;  // not the listener's: its last line stays what it was
  }
  // Reached by the listener's lines other than a record. Tick, send and port lines return earlier
  // and leave the pairing open.
  lastListenerRecord_.reset();
}

void QuorlLog::TakeBytes(std::size_t i) {
  // No bytes are read while the port is away: those logged after a loss were
  // read before it.
  if (periods_.empty())
    return;
  HeldPeriod& period = periods_.back();
  const std::optional<support::Bytes> bytes = support::HexDecode(parsed_[i].hex);
  if (!bytes)
    return;
  // The offset is taken before the bytes are appended: in a period holding 8 bytes, a line of 5
  // begins at 8 and the next at 13.
  bytesOfLine_[i] = std::make_pair(periods_.size() - 1, period.bytes.size());
  period.pieces.emplace_back(period.bytes.size(), i);
  period.bytes.insert(period.bytes.end(), bytes->begin(), bytes->end());
}

std::size_t QuorlLog::LineOfOffset(const HeldPeriod& period, std::size_t offset) const {
  const auto after =
      std::upper_bound(period.pieces.begin(), period.pieces.end(), offset,
                       [](std::size_t value, const std::pair<std::size_t, std::size_t>& p) {
                         return value < p.first;
                       });
  if (after == period.pieces.begin())
    return period.from;
  return std::prev(after)->second;
}

std::optional<std::pair<std::size_t, std::size_t>> QuorlLog::BytesOfLine(std::size_t line) const {
  return line < bytesOfLine_.size() ? bytesOfLine_[line] : std::nullopt;
}

}  // namespace soak
