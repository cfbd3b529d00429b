/*
 * Lays the polls' own tick times on a grid that starts at the first tick, and reports ticks off
 * it, doubled or missing. A missing tick is excused only if its place falls within one of the
 * spans ConflictSpans draws from the log, which InConflict looks up. The ticks are walked in log
 * order, with the highest step so far as the only state for finding gaps.
 */
#include "bench/soak/rhythm_check.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace soak {

namespace {

constexpr double kPeriodSeconds = 2;

// Log seconds from each conflict's line to its clearing's, widened by a
// second each way: the flag is set before the line is written, and stamps
// are whole seconds.
std::vector<std::pair<double, double>> ConflictSpans(const QuorlLog& log) {
  std::vector<std::pair<double, double>> spans;
  for (const ConflictSpan& c : log.Conflicts()) {
    const double from = static_cast<double>(log.Parsed(c.found).time) - 1;
    // A conflict never cleared lasts to the log's last line. One stamped 100 and cleared at 110
    // covers 99 to 112, as 110 may stand for 110.9.
    const double to = c.cleared ? static_cast<double>(log.Parsed(*c.cleared).time) + 2
                                : static_cast<double>(log.Parsed(log.Size() - 1).time) + 2;
    spans.emplace_back(from, to);
  }
  return spans;
}

bool InConflict(const std::vector<std::pair<double, double>>& spans, double t) {
  return std::any_of(spans.begin(), spans.end(),
                     [&](const auto& s) { return t >= s.first && t <= s.second; });
}

}  // namespace

CheckRow CheckRhythm(const QuorlLog& log) {
  CheckRow row;
  row.name = "the rhythm held";
  const std::vector<Poll>& polls = log.Polls();
  if (polls.empty()) {
    row.Fail("no FixRead: line at all");
    return row;
  }
  const auto spans = ConflictSpans(log);
  const double t0 = polls.front().tickSeconds;
  double worst = 0;
  std::size_t gaps = 0;
  std::size_t missing = 0;
  std::size_t unsent = 0;
  long long previous = -1;
  for (const Poll& poll : polls) {
    unsent += poll.send && !poll.sent ? 1 : 0;
    if (std::isnan(poll.tickSeconds)) {
      row.Fail(fmt::format("line {}: a tick without a time I can read", poll.tick + 1));
      // `previous` stays put, so the next readable tick shows this one's step as missing.
      continue;
    }
    const double since = poll.tickSeconds - t0;
    // Measured from the first tick, not the previous one, so small delays do not add up: a tick at
    // 6.1 s is step 3, 0.1 s off.
    const long long step = std::llround(since / kPeriodSeconds);
    const double off = since - static_cast<double>(step) * kPeriodSeconds;
    worst = std::max(worst, std::abs(off));
    if (std::abs(off) > kTickSlackSeconds)
      row.Fail(fmt::format("line {}: its tick lies {:.3f} s off the grid", poll.tick + 1, off));
    if (previous >= 0 && step <= previous)
      row.Fail(fmt::format("line {}: a second tick on one step of the grid", poll.tick + 1));
    if (previous >= 0 && step > previous + 1) {
      ++gaps;
      // After step 3, a tick on step 6 makes one gap of two ticks, looked up at 8 s and 10 s.
      for (long long s = previous + 1; s < step; ++s) {
        ++missing;
        const double at = t0 + static_cast<double>(s) * kPeriodSeconds;
        if (!InConflict(spans, at))
          row.Fail(
              fmt::format("no tick {:.0f} s after the first, before line {}, and no conflict "
                          "then",
                          at - t0, poll.tick + 1));
      }
    }
    // A tick that goes back must not lower the mark, or the next one would seem to follow a gap.
    previous = std::max(previous, step);
  }
  row.figures = fmt::format(
      "{} ticks on one {} s grid (the farthest {:.0f} ms off), {} of them while the port was "
      "away; {} gaps ({} ticks) in conflicts",
      polls.size(), kPeriodSeconds, worst * 1000, unsent, gaps, missing);
  return row;
}

}  // namespace soak
