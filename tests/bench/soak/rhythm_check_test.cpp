// The soak's rhythm check against made-up ticks: one 2-second grid, gaps only
// in conflicts.
#include "bench/soak/rhythm_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/bench/soak/check_row_expect.h"

namespace {

// What quorl logs, as seconds from 05:00:00: a tick, a failed poll, a conflict.
struct Event {
  // Has to stay from 0 to below 60, as its whole part is printed as the seconds of the minute.
  double at;
  const char* what;  // "tick", "unsent", "found", "cleared"
};

// Writes the events as quorl's log lines. Each line gets the arrival time 0, so the moments of the
// ticks stand only in the text.
std::vector<soak::LoggedLine> LogOf(const std::vector<Event>& events) {
  std::vector<soak::LoggedLine> lines;
  for (const Event& e : events) {
    const auto whole = static_cast<int>(e.at);
    const std::string stamp = fmt::format("2026/12/18 05:00:{:02} ", whole);
    const std::string what = e.what;
    if (what == "tick" || what == "unsent") {
      // The stamp in front has whole seconds only; the tick carries milliseconds. An event at 4.53
      // becomes second 04 and, rounded, ".530".
      lines.push_back({stamp + fmt::format("FixRead: 2026-12-18T05:00:{:02}.{:03}Z 100ms", whole,
                                           std::lround((e.at - whole) * 1000)),
                       0});
      // A failed poll is still a tick: its FixRead: line stays and the send error follows as a
      // second line, which counts in line numbers.
      if (what == "unsent")
        lines.push_back(
            {stamp + "FixRead:SendErr: 01400000000c write /tmp/bus: the port is away", 0});
    } else if (what == "found") {
      lines.push_back({stamp + "串口多主机并发冲突", 0});
    } else {
      lines.push_back({stamp + "冲突解除", 0});
    }
  }
  return lines;
}

// The events have to be in order of time, since LogOf writes them as they stand.
struct RhythmCase {
  std::string name;
  std::vector<Event> events;
  std::string seen;  // in the figures when it passes, in a fault when it fails
  bool passes = false;
};
void PrintTo(const RhythmCase& c, std::ostream* os) {
  *os << c.name;
}

class SoakRhythmCheck : public testing::TestWithParam<RhythmCase> {};

TEST_P(SoakRhythmCheck, SaysWhatItSaw) {
  const RhythmCase& c = GetParam();
  const soak::QuorlLog log(LogOf(c.events));
  // A failing case needs its text in the row's first fault, not just in some fault.
  soak_test::ExpectRow(soak::CheckRhythm(log), c.passes, c.seen);
}

// The first tick at 0.5 s sets the grid: 2.5, 4.5, 6.5 and so on. A tick at 4.53 is 30 ms off and
// passes, one at 4.9 is 0.400 s off and fails, and one at 2.6 falls on the step 2.5 has already
// taken. The conflict from 3.2 to 7.1 s covers the missing 4.5 and 6.5, hence "2 ticks". The one
// cleared at 3.1 s cannot excuse the missing 6.5, 6 s after the first tick.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoakRhythmCheck,
    testing::Values(
        RhythmCase{
            "OnTheGrid",
            {{0.5, "tick"}, {2.5, "tick"}, {4.53, "tick"}, {6.5, "tick"}},
            "4 ticks on one 2 s grid (the farthest 30 ms off), 0 of them while the port was away; "
            "0 gaps",
            true},
        RhythmCase{"GoingOnWhileThePortIsAway",
                   {{0.5, "tick"}, {2.5, "unsent"}, {4.5, "unsent"}, {6.5, "tick"}},
                   "2 of them while the port was away",
                   true},
        RhythmCase{"AGapInAConflict",
                   {{0.5, "tick"}, {2.5, "tick"}, {3.2, "found"}, {7.1, "cleared"}, {8.5, "tick"}},
                   "1 gaps (2 ticks) in conflicts",
                   true},
        RhythmCase{"ATickOffTheGrid",
                   {{0.5, "tick"}, {2.5, "tick"}, {4.9, "tick"}},
                   "lies 0.400 s off the grid"},
        RhythmCase{"AGapWithoutAConflict",
                   {{0.5, "tick"}, {2.5, "tick"}, {6.5, "tick"}},
                   "no tick 4 s after the first, before line 3, and no conflict then"},
        RhythmCase{"AGapLongerThanItsConflict",
                   {{0.5, "tick"}, {1.2, "found"}, {3.1, "cleared"}, {8.5, "tick"}},
                   "no tick 6 s after the first"},
        RhythmCase{"TwoTicksOnOneStep",
                   {{0.5, "tick"}, {2.5, "tick"}, {2.6, "tick"}},
                   "a second tick on one step of the grid"},
        RhythmCase{"NoTickAtAll", {{1, "found"}}, "no FixRead: line at all"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
