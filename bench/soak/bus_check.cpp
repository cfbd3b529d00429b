/*
 * Holds the simulator's record of the bus against quorl's log, to show that no byte, poll or reply
 * went missing. The p-th time the simulator plugged the port in is paired with the p-th period
 * quorl held it, and within a pair the bytes, then the polls, then the replies are compared by
 * position. The comparisons share one BusFindings, which gathers the failures, and one Totals for
 * the closing figures. SourceOfLine comes afterwards: it needs the findings to know how far the
 * log's byte offsets can be trusted.
 */
#include "bench/soak/bus_check.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/hex.h"

namespace soak {

namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
  return support::HexEncode(bytes);
}

std::string SenderText(bussim::Sender s) {
  switch (s) {
    case bussim::Sender::kDevice:
      return "a device";
    case bussim::Sender::kSecondMaster:
      return "the second master";
    case bussim::Sender::kNoise:
      return "noise";
  }
  return "?";
}

// When each tick came on the record's clock, from its wall-clock stamp: the
// stamp less the difference of the two clocks, which the polls heard soonest
// after their tick show best (each is heard a moment after its tick, never
// before). Taken over the polls of a minute around, so that a wall clock
// slewed meanwhile does not matter.
class TickClock {
 public:
  // Pairs the i-th request heard with the i-th poll sent and leaves out polls without a stamp.
  // `plugs` must not exceed the plugs or the periods, as both are indexed by it. The sort by time
  // heard is what lets TickOf search.
  TickClock(const BusRecord& record, const QuorlLog& log, std::size_t plugs) {
    for (std::size_t p = 0; p < plugs; ++p) {
      const std::vector<std::size_t>& heard = record.Plugs()[p].heard;
      const std::vector<std::size_t>& sent = log.Periods()[p].sent;
      for (std::size_t i = 0; i < heard.size() && i < sent.size(); ++i) {
        const Poll& poll = log.Polls()[sent[i]];
        if (poll.tickWall) {
          const Micros t = record.HeardRequests()[heard[i]].t;
          differences_.emplace_back(t, *poll.tickWall - t);
        }
      }
    }
    std::sort(differences_.begin(), differences_.end());
  }

  // Each difference is the clocks' offset less that poll's delay, so the largest has the smallest
  // delay. With an offset of 1000 ms and delays of 3 and 1 ms the differences are 997 and 999, and
  // 999 is taken. A poll that is itself among the pairs therefore never gets a tick later than
  // when it was heard.
  std::optional<Micros> TickOf(const Poll& poll, Micros heard) const {
    if (!poll.tickWall)
      return std::nullopt;
    constexpr Micros kAround = 60'000'000;
    const auto from = std::lower_bound(differences_.begin(), differences_.end(),
                                       std::make_pair(heard - kAround, Micros{0}));
    std::optional<Micros> difference;
    for (auto it = from; it != differences_.end() && it->first <= heard + kAround; ++it)
      difference = std::max(difference.value_or(it->second), it->second);
    if (!difference)
      return std::nullopt;
    return *poll.tickWall - *difference;
  }

 private:
  std::vector<std::pair<Micros, Micros>> differences_;  // heard, stamp less heard
};

// Sums over all the periods for the text of the figures; none of them makes the check fail.
struct Totals {
  std::size_t delivered = 0;
  std::size_t queued = 0;  // when the port was pulled out
  Micros oldestQueued = 0;
  std::size_t unread = 0;  // when quorl stopped
  std::size_t heard = 0;
  std::size_t unheard = 0;
  std::size_t busy = 0;  // windows with other bytes in them
  // Also counts the replies whose tick could not be reckoned.
  std::size_t late = 0;
};

// The log must be a prefix of what was delivered. With 01 03 12 logged and 01 03 13 delivered, k
// is 2 and byte 2 is reported; k also stops short when quorl logged more than was delivered. The
// agreed length is stored before either outcome, for SourceOfLine.
void CompareBytes(const BusRecord& record, const QuorlLog& log, std::size_t p, BusFindings& f,
                  Totals& totals) {
  const Plugged& plug = record.Plugs()[p];
  const HeldPeriod& period = log.Periods()[p];
  const support::Bytes& d = plug.delivered;
  const support::Bytes& l = period.bytes;
  totals.delivered += d.size();
  const auto [at, ignored] = std::mismatch(l.begin(), l.end(), d.begin(), d.end());
  const auto k = static_cast<std::size_t>(at - l.begin());
  f.agreed[p] = k;
  if (k < l.size()) {
    const std::size_t line = log.LineOfOffset(period, k);
    const DeliveredRun* run = record.RunAt(plug, k);
    const SimTransmission* tx = run ? record.Transmission(run->tx) : nullptr;
    f.row.Fail(fmt::format(
        "port {}: byte {} is {:02x} in quorl's line {} ({}), but the simulator delivered {} "
        "there{}",
        p, k, l[k], line + 1, log.Line(line).text,
        k < d.size() ? fmt::format("{:02x}", d[k]) : std::string("nothing"),
        tx ? fmt::format(" (from {}, transmission {})", SenderText(tx->from), tx->id) : ""));
    return;
  }
  // All of the log matched, so d is at least as long and this cannot wrap. With 10 bytes delivered
  // and 7 logged, 3 are left: queued if the port was pulled, otherwise unread.
  const std::size_t rest = d.size() - l.size();
  if (!plug.unplugged) {
    totals.unread += rest;
    return;
  }
  totals.queued += rest;
  if (const DeliveredRun* run = rest > 0 ? record.RunAt(plug, l.size()) : nullptr)
    totals.oldestQueued = std::max(totals.oldestQueued, *plug.unplugged - run->t);
}

// Polls logged but not heard are merely counted, while one heard but not logged fails. It stops at
// the first difference, since pairing by position means nothing after it; that period then adds
// nothing to the totals.
void ComparePolls(const BusRecord& record, const QuorlLog& log, std::size_t p, BusFindings& f,
                  Totals& totals) {
  const std::vector<std::size_t>& heard = record.Plugs()[p].heard;
  const std::vector<std::size_t>& sent = log.Periods()[p].sent;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    const Heard& h = record.HeardRequests()[heard[i]];
    if (i >= sent.size()) {
      f.row.Fail(fmt::format("port {}: the simulator heard {} that quorl did not log as sent", p,
                             Hex(h.bytes)));
      return;
    }
    const Poll& poll = log.Polls()[sent[i]];
    if (h.bytes != poll.frame) {
      f.row.Fail(
          fmt::format("port {}: poll {} was logged as sent as {} (line {}), the simulator "
                      "heard {} then",
                      p, i + 1, Hex(poll.frame), *poll.send + 1, Hex(h.bytes)));
      return;
    }
  }
  totals.heard += heard.size();
  totals.unheard += sent.size() - heard.size();
}

// Whether a delivered run of another transmission lies within [from, to].
bool OthersWithin(const Plugged& plug, std::uint64_t own, Micros from, Micros to) {
  // Needs the runs in order of time. An overlap is enough, ends included: for 1000 to 2000, a run
  // ending at 1000 counts and one starting at 2001 does not.
  const auto first = std::lower_bound(plug.runs.begin(), plug.runs.end(), from,
                                      [](const DeliveredRun& r, Micros t) { return r.end < t; });
  for (auto run = first; run != plug.runs.end() && run->t <= to; ++run)
    if (run->tx != own)
      return true;
  return false;
}

// Judges only replies that were delivered whole. Each goes one way: late, busy, or a clean window
// in which quorl must have logged exactly these bytes for this poll.
void CompareReplies(const BusRecord& record, const QuorlLog& log, const TickClock& ticks,
                    std::size_t p, BusFindings& f, Totals& totals) {
  const Plugged& plug = record.Plugs()[p];
  const std::vector<std::size_t>& sent = log.Periods()[p].sent;
  for (std::size_t i = 0; i < plug.heard.size() && i < sent.size(); ++i) {
    const Heard& h = record.HeardRequests()[plug.heard[i]];
    const SimTransmission* reply = h.reply ? record.Transmission(*h.reply) : nullptr;
    if (!reply || reply->delivered != reply->bytes.size())
      continue;
    const Poll& poll = log.Polls()[sent[i]];
    const std::optional<Micros> tick = ticks.TickOf(poll, h.t);
    // This test comes before the busy one, which reads the tick without checking it.
    if (!tick || reply->last > *tick + kReplyWindow - kClockGuard) {
      ++totals.late;
      continue;
    }
    if (OthersWithin(plug, reply->id, *tick - kWindowMargin, reply->last + kWindowMargin)) {
      ++totals.busy;
      continue;
    }
    const std::string logged = poll.reply ? std::string(log.Parsed(*poll.reply).hex) : "";
    const bool same = logged == Hex(reply->bytes);
    // Kept whether or not the reply was logged, so that the figures can say how many of the clean
    // windows were.
    f.clean.push_back(CleanWindow{plug.heard[i], sent[i], same});
    if (!same)
      f.row.Fail(fmt::format(
          "port {}: the reply to {} (line {}) was {}, quorl logged {}", p, Hex(poll.frame),
          *poll.send + 1, Hex(reply->bytes),
          poll.reply ? "\"" + log.Line(*poll.reply).text + "\"" : std::string("no reply line")));
  }
}

}  // namespace

BusFindings CheckNothingLost(const BusRecord& record, const QuorlLog& log) {
  BusFindings f;
  f.row.name = "nothing lost on the bus";
  const std::size_t periods = log.Periods().size();
  const std::size_t plugs = record.Plugs().size();
  if (periods != plugs)
    f.row.Fail(fmt::format("quorl had the port {} times, the simulator plugged it in {} times",
                           periods, plugs));
  // A differing count has failed already, but the pairs that exist are still compared.
  const std::size_t n = std::min(periods, plugs);
  f.agreed.assign(n, 0);
  Totals totals;
  const TickClock ticks(record, log, n);
  for (std::size_t p = 0; p < n; ++p) {
    CompareBytes(record, log, p, f, totals);
    ComparePolls(record, log, p, f, totals);
    CompareReplies(record, log, ticks, p, f, totals);
  }
  // Goes through every request heard, also those of plugs left without a period.
  for (const Heard& h : record.HeardRequests())
    if (h.address == 0)
      f.row.Fail(fmt::format("the simulator heard {}, which is no request", Hex(h.bytes)));
  const auto logged =
      std::count_if(f.clean.begin(), f.clean.end(), [](const CleanWindow& w) { return w.logged; });
  const std::string oldest =
      totals.queued > 0 ? fmt::format(" (the oldest {} ms before)", totals.oldestQueued / 1000)
                        : "";
  f.row.figures = fmt::format(
      "{} bytes delivered over {} times quorl had the port, logged in order but {} still queued "
      "when the port was pulled{} and {} unread when quorl stopped; {} polls heard, each logged "
      "as sent ({} more written as the port went); {} of {} reply windows that held only the "
      "reply logged it as that poll's reply ({} held other bytes too, {} replies ended more than "
      "{} ms after their tick)",
      totals.delivered, n, totals.queued, oldest, totals.unread, totals.heard, totals.unheard,
      logged, f.clean.size(), totals.busy, totals.late, (kReplyWindow - kClockGuard) / 1000);
  return f;
}

// Gives the transmission a log line's bytes came from. Offsets in the log and in the delivered
// bytes are the same only within the agreed prefix: with 500 bytes agreed, offset 499 is looked up
// and 500 gives nothing. `bus` must come from the same record and log.
std::optional<std::uint64_t> SourceOfLine(const BusRecord& record, const QuorlLog& log,
                                          const BusFindings& bus, std::size_t line) {
  const auto at = log.BytesOfLine(line);
  if (!at || at->first >= bus.agreed.size() || at->second >= bus.agreed[at->first])
    return std::nullopt;
  const DeliveredRun* run = record.RunAt(record.Plugs()[at->first], at->second);
  if (!run)
    return std::nullopt;
  return run->tx;
}

}  // namespace soak
