/*
 * Holds the simulator's record against quorl's log for three kinds of fault and gives a table row
 * for each. Unplugs are paired with log lines by their order. A conflict is traced back to the
 * listening read before it and, through SourceOfLine, to the transmission behind that read. A
 * request heard around an outage is matched to its logged poll by its position in the port period.
 * A mismatch is noted with Fail and the check goes on, so the figures are given pass or fail.
 */
#include "bench/soak/fault_checks.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "report/summary/command_set.h"
#include "serialutil/crc.h"
#include "support/hex.h"

namespace soak {

namespace {

using report::LineKind;

// The kinds at which CheckConflicts stops when it steps back from a conflict. The conflict lines
// are among them, so a conflict right after another is not credited with the earlier one's read.
bool IsListenerLine(LineKind kind) {
  switch (kind) {
    case LineKind::kRecord:
    case LineKind::kReply:
    case LineKind::kRead:
    case LineKind::kReadError:
    case LineKind::kConflictFound:
    case LineKind::kConflictCleared:
      return true;
    default:
      return false;
  }
}

bool IsCommandRead(const report::LogLine& l) {
  return l.kind == LineKind::kRead && l.count >= 2 &&
         report::QuorlCommands().IsCommand(l.address, l.function);
}

std::string Where(const QuorlLog& log, std::size_t line) {
  return fmt::format("line {} \"{}\"", line + 1, log.Line(line).text);
}

struct Span {
  Micros min = 0;
  Micros max = 0;
  bool any = false;
  // Without the flag, the initial 0 would stand as the minimum of positive delays.
  void Add(Micros v) {
    min = any ? std::min(min, v) : v;
    max = any ? std::max(max, v) : v;
    any = true;
  }
  std::string Ms() const {
    return any ? fmt::format("{}–{} ms", min / 1000, max / 1000) : std::string("-");
  }
};

}  // namespace

CheckRow CheckUnplugs(const BusRecord& record, const QuorlLog& log) {
  CheckRow row;
  row.name = "every fault seen: unplugs";
  const std::vector<SimUnplug>& unplugs = record.Unplugs();
  const std::vector<std::size_t>& lost = log.LostLines();
  const std::vector<std::size_t>& back = log.BackLines();
  const auto replugs = static_cast<std::size_t>(std::count_if(
      unplugs.begin(), unplugs.end(), [](const SimUnplug& u) { return u.replugged.has_value(); }));
  if (lost.size() != unplugs.size())
    row.Fail(fmt::format("{} unplugs, {} OpenCom:Lost: lines", unplugs.size(), lost.size()));
  if (back.size() != replugs)
    row.Fail(fmt::format("{} plug-ins, {} OpenCom:Back: lines", replugs, back.size()));
  Span lostAfter;
  Span backAfter;
  // A count mismatch has already failed by now; the pairs there are get compared all the same. One
  // line missing early shifts the later pairs, so a single loss can show as several faults.
  for (std::size_t k = 0; k < std::min(lost.size(), unplugs.size()); ++k) {
    const SimUnplug& u = unplugs[k];
    const Micros at = log.Line(lost[k]).arrived;
    // With an unplug at 10 s and its plug-in at 12 s, a line at 10.05 s passes as 50 ms, and one
    // at 12.1 s fails.
    if (at < u.at || (u.replugged && at > *u.replugged))
      row.Fail(fmt::format("unplug {}: {} came {} ms after it{}", k + 1, Where(log, lost[k]),
                           (at - u.at) / 1000, u.replugged ? ", not before its plug-in" : ""));
    lostAfter.Add(at - u.at);
  }
  for (std::size_t k = 0; k < std::min(back.size(), replugs); ++k) {
    // The record takes no second unplug before a plug-in, so just the last unplug can lack one,
    // and the entries below replugs have a value here.
    const Micros replugged = *unplugs[k].replugged;
    const Micros at = log.Line(back[k]).arrived;
    // The last unplug has no successor, so its Back line has no upper bound.
    const bool beforeNext = k + 1 >= unplugs.size() || at < unplugs[k + 1].at;
    if (at < replugged || !beforeNext)
      row.Fail(fmt::format("plug-in {}: {} came {} ms after it{}", k + 1, Where(log, back[k]),
                           (at - replugged) / 1000, beforeNext ? "" : ", after the next unplug"));
    backAfter.Add(at - replugged);
  }
  row.figures = fmt::format(
      "{} unplugs: {} OpenCom:Lost: lines, {} after the unplug; {} OpenCom:Back: lines, {} after "
      "the plug-in",
      unplugs.size(), lost.size(), lostAfter.Ms(), back.size(), backAfter.Ms());
  return row;
}

namespace {

// What began a conflict, by the simulator's transmission its first byte came from.
struct Causes {
  std::size_t command = 0;    // the second master's command
  std::size_t answer = 0;     // a device's answer to the second master
  std::size_t lateReply = 0;  // a device's reply to quorl's own poll, read as listening traffic
  std::size_t noise = 0;
  std::size_t unknown = 0;  // where log and record part
  std::set<std::uint64_t> bursts;

  void Add(const SimTransmission* tx) {
    if (!tx) {
      ++unknown;
      return;
    }
    // Noted whoever sent it, and in a set: two conflicts from one burst count as one burst but as
    // two causes.
    if (tx->burst != 0)
      bursts.insert(tx->burst);
    if (tx->from == bussim::Sender::kSecondMaster)
      ++command;
    else if (tx->from == bussim::Sender::kNoise)
      ++noise;
    else if (tx->rx == 0)
      ++answer;
    else
      ++lateReply;
  }
};

// The last listening read before `line` that began with a command, back to `from`.
std::optional<std::size_t> LastCommandRead(const QuorlLog& log, std::size_t from,
                                           std::size_t line) {
  for (std::size_t i = line; i-- > from;)
    if (IsCommandRead(log.Parsed(i)))
      return i;
  return std::nullopt;
}

}  // namespace

CheckRow CheckConflicts(const BusRecord& record, const QuorlLog& log, const BusFindings& bus) {
  CheckRow row;
  row.name = "every fault seen: conflicts";
  Causes causes;
  std::size_t open = 0;
  std::map<std::int64_t, std::size_t> clearedAfter;  // log seconds: count
  std::size_t clearedAfterAway = 0;
  for (const ConflictSpan& c : log.Conflicts()) {
    std::size_t trigger = c.found;
    // The trigger index stays one past the line under test, so 0 can mean that none was found. For
    // a conflict at 20 with an unrelated line at 19 and a read at 18, it ends at 19 and the read
    // is 18.
    while (trigger > 0 && !IsListenerLine(log.Parsed(trigger - 1).kind))
      --trigger;
    if (trigger == 0 || !IsCommandRead(log.Parsed(trigger - 1))) {
      row.Fail(fmt::format("{} follows no listening read that began with a command",
                           Where(log, c.found)));
      continue;
    }
    const std::size_t read = trigger - 1;
    const auto source = SourceOfLine(record, log, bus, read);
    // A line with no known source goes in as null and is counted as unknown, not as a fault.
    causes.Add(source ? record.Transmission(*source) : nullptr);
    if (!c.cleared) {
      ++open;
      continue;
    }
    // Commands read during the conflict put off its clearing, so the delay runs from the last of
    // them. The search includes the triggering read itself.
    const std::size_t last = LastCommandRead(log, read, *c.cleared).value_or(read);
    const report::LogTime f = log.Parsed(last).time;
    const report::LogTime cleared = log.Parsed(*c.cleared).time;
    std::optional<report::LogTime> back;
    // Only a return after the last command read can excuse a late clearing; of several, the latest
    // counts.
    for (std::size_t i = last; i < *c.cleared; ++i)
      if (log.Parsed(i).kind == LineKind::kPortBack)
        back = log.Parsed(i).time;
    // Stamps are whole seconds: more than a second after the last command
    // read is one or two seconds on the stamps.
    const report::LogTime latest = back ? std::max(f + 2, *back + 1) : f + 2;
    if (cleared < f + 1 || cleared > latest)
      row.Fail(fmt::format("{} came {} s after the last read that began with a command, {}",
                           Where(log, *c.cleared), cleared - f, Where(log, last)));
    // A clearing within the usual two seconds goes among the plain delays even if the port was
    // away. One that failed above is still tallied, so the delays add up to the conflicts checked.
    if (back && *back + 1 >= cleared && cleared > f + 2)
      ++clearedAfterAway;
    else
      ++clearedAfter[cleared - f];
  }
  std::string delays;
  for (const auto& [seconds, count] : clearedAfter)
    delays += fmt::format("{}{} after {} s", delays.empty() ? "" : ", ", count, seconds);
  row.figures = fmt::format(
      "{} conflicts ({} still on at the end), each after a read that began with a command; "
      "cleared {}{}; {} of the second master's {} bursts led to a conflict; begun by its command "
      "{} times, a device's answer to it {}, a late reply to quorl's poll {}, noise {}, not known "
      "{}",
      log.Conflicts().size(), open, delays.empty() ? "never" : delays,
      clearedAfterAway
          ? fmt::format(", {} at the first quiet read once the port was back", clearedAfterAway)
          : "",
      causes.bursts.size(), record.Bursts().size(), causes.command, causes.answer, causes.lateReply,
      causes.noise, causes.unknown);
  return row;
}

namespace {

// A whole reply of `address`, CRC intact, in a reply line.
bool HoldsAnswerOf(const QuorlLog& log, const Poll& poll, std::uint8_t address) {
  if (!poll.reply)
    return false;
  const auto bytes = support::HexDecode(log.Parsed(*poll.reply).hex);
  // The size is tested before the first byte is read. The function byte is not compared, so any
  // intact reply from the address counts as an answer.
  return bytes && bytes->size() >= 5 && (*bytes)[0] == address && serialutil::HasValidCrc16(*bytes);
}

// The poll quorl logged for a request the simulator heard.
const Poll* PollOf(const BusRecord& record, const QuorlLog& log, std::size_t heard) {
  const Heard& h = record.HeardRequests()[heard];
  if (h.plug < 0 || static_cast<std::size_t>(h.plug) >= log.Periods().size())
    return nullptr;
  const std::vector<std::size_t>& inPlug = record.Plugs()[static_cast<std::size_t>(h.plug)].heard;
  const auto at = std::find(inPlug.begin(), inPlug.end(), heard);
  const std::vector<std::size_t>& sent = log.Periods()[static_cast<std::size_t>(h.plug)].sent;
  // The nth request heard on a plug is taken to be the nth poll sent in the period of the same
  // number: the third heard on plug 1 is sent[2] of period 1. An extra or missing request would
  // shift the matches after it.
  const auto i = static_cast<std::size_t>(at - inPlug.begin());
  return i < sent.size() ? &log.Polls()[sent[i]] : nullptr;
}

}  // namespace

CheckRow CheckOutages(const BusRecord& record, const QuorlLog& log) {
  CheckRow row;
  row.name = "every fault seen: outages";
  const std::vector<SimOutage>& outages = record.Outages();
  std::size_t heardMeanwhile = 0;
  std::size_t answeredAgain = 0;
  std::size_t endedWithRun = 0;
  Micros out = 0;
  for (std::size_t k = 0; k < outages.size(); ++k) {
    const SimOutage& o = outages[k];
    const Micros to = o.to.value_or(record.Stop());
    out += to - o.from;
    // The time to answer again ends at the next outage of whatever device. For an outage from 100
    // to 130 s with the next at 200, a poll at 110 must go unanswered and one at 150 may show the
    // recovery.
    const Micros next = k + 1 < outages.size() ? outages[k + 1].from : record.Stop();
    bool again = false;
    bool askedAfter = false;
    for (std::size_t i = 0; i < record.HeardRequests().size(); ++i) {
      const Heard& h = record.HeardRequests()[i];
      if (h.address != o.address || h.t < o.from || h.t >= next)
        continue;
      const Poll* poll = PollOf(record, log, i);
      if (!poll)
        continue;
      // While the device is out, one answer is a fault; afterwards one answer among its polls is
      // enough.
      if (h.t < to) {
        ++heardMeanwhile;
        if (HoldsAnswerOf(log, *poll, o.address))
          row.Fail(fmt::format("device {} was out, yet {} holds its answer", o.address,
                               Where(log, *poll->reply)));
      } else {
        askedAfter = true;
        again = again || HoldsAnswerOf(log, *poll, o.address);
      }
    }
    // No poll after the outage proves nothing either way, so that case is counted apart instead of
    // failing.
    if (again)
      ++answeredAgain;
    else if (!askedAfter)
      ++endedWithRun;
    else
      row.Fail(
          fmt::format("device {} answered none of quorl's polls between its outage {} and "
                      "the next",
                      o.address, k + 1));
    const auto inWindow = [&](Micros t) { return t >= o.from && t < to; };
    const auto lostIn = std::count_if(log.LostLines().begin(), log.LostLines().end(),
                                      [&](std::size_t l) { return inWindow(log.Line(l).arrived); });
    const auto unplugsIn = std::count_if(record.Unplugs().begin(), record.Unplugs().end(),
                                         [&](const SimUnplug& u) { return inWindow(u.at); });
    // Fewer lines than unplugs is no fault here, since the line for an unplug near the end may
    // arrive after the outage; CheckUnplugs compares the totals.
    if (lostIn > unplugsIn)
      row.Fail(fmt::format("quorl lost the port {} times in outage {}, which held {} unplugs",
                           lostIn, k + 1, unplugsIn));
  }
  row.figures = fmt::format(
      "{} outages ({} s in all): {} polls of the device heard meanwhile, none answered; it "
      "answered again after {} ({} with no poll of it after them)",
      outages.size(), out / 1'000'000, heardMeanwhile, answeredAgain, endedWithRun);
  return row;
}

}  // namespace soak
