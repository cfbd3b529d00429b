// The figures read from a summary: the gauges of what is under way, series
// that only quorl's table gives, times that never go back when the log's
// clock does, and the whole text of a fixture log's figures as recorded.
#include "report/metrics/figures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>

#include "report/output/figure_text.h"
#include "report/read/log_reader.h"
#include "report/summary/command_set.h"
#include "report/summary/summary_builder.h"
#include "tests/common/env.h"
#include "tests/common/file_text.h"

namespace report {
namespace {

using namespace std::chrono;

// The value of the series of `name` whose labels include `label`="value"
// (the first when none is given); nothing when there is none.
std::optional<double> Value(const std::vector<MetricFamily>& families, const std::string& name,
                            const MetricLabel& label = {"bus", "east"}) {
  for (const MetricFamily& family : families)
    if (family.name == name)
      for (const MetricSeries& series : family.series)
        for (const MetricLabel& l : series.labels)
          if (l.name == label.name && l.value == label.value)
            return series.value;
  return std::nullopt;
}

LogTime Civil(sys_seconds t) {
  return t.time_since_epoch().count();
}

class MetricFiguresTest : public testing::Test {
 private:
  fixtures::ScopedZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_F(MetricFiguresTest, GaugesOfWhatIsUnderWay) {
  const LogTime t = Civil(sys_days{2026y / January / 10} + 12h);
  Summary s;
  MetricFigures figures("east");
  EXPECT_EQ(Value(figures.Families(s), "quorl_conflict_active"), 0);
  EXPECT_EQ(Value(figures.Families(s), "quorl_port_away"), 0);

  s.conflictSince = t;
  s.portAwaySince = t;
  s.devices[1].address = 1;
  s.devices[1].lastAnswer = t - 600;
  s.devices[1].silence = EventRun{t - 590, t, 7};
  s.devices[1].unansweredInRow = 7;
  s.devices[2].address = 2;
  s.devices[2].unansweredInRow = 2;  // two polls: no outage yet, but unanswered all the same
  const auto families = figures.Families(s);
  EXPECT_EQ(Value(families, "quorl_conflict_active"), 1);
  EXPECT_EQ(Value(families, "quorl_port_away"), 1);
  EXPECT_EQ(Value(families, "quorl_device_unanswered_polls", {"device", "1"}), 7);
  EXPECT_EQ(Value(families, "quorl_device_unanswered_polls", {"device", "2"}), 2);
  // Winter: the zone is an hour ahead of UTC.
  EXPECT_EQ(Value(families, "quorl_device_last_answer_timestamp_seconds", {"device", "1"}),
            static_cast<double>(t - 600 - 3600));
  EXPECT_EQ(Value(families, "quorl_device_last_answer_timestamp_seconds", {"device", "2"}),
            std::nullopt);
}

// However many commands a log invents (damaged lines, another program's), the
// series are those of quorl's table: the invented ones are counted in one
// figure and given no series, no device and no state of their own.
TEST_F(MetricFiguresTest, CommandsOutsideTheTableGiveNoSeries) {
  const auto families = [](int invented) {
    SummaryBuilder builder(QuorlCommands(), Retention::kRecentEvents);
    const auto poll = [&](std::uint8_t address, std::uint8_t function) {
      const std::string command = CommandText(address, function);
      builder.OnLine("2026/01/10 12:00:00 Rc:Cmd: 17" + command);
      builder.OnLine("2026/01/10 12:00:00 FixRead:SendOk: 6 " + command + "00000000");
      builder.OnLine("2026/01/10 12:00:00 Rc:O:" + command + "=" + command + "00");
    };
    for (const auto& [address, function] : QuorlCommands().Commands())
      poll(address, function);
    for (int i = 0; i < invented; ++i)
      poll(static_cast<std::uint8_t>(3 + i / 256), static_cast<std::uint8_t>(i % 256));
    return MetricFigures("east").Families(builder.Finish());
  };
  const auto seriesIn = [](const std::vector<MetricFamily>& all) {
    std::size_t n = 0;
    for (const MetricFamily& family : all) {
      n += family.series.size();
      for (const MetricSeries& series : family.series)
        for (const MetricLabel& label : series.labels)
          if (label.name == "device") {
            EXPECT_TRUE(label.value == "1" || label.value == "2") << family.name << label.value;
          }
    }
    return n;
  };
  const std::vector<MetricFamily> table = families(0);
  const std::vector<MetricFamily> invented = families(1000);
  EXPECT_EQ(seriesIn(invented), seriesIn(table));
  EXPECT_EQ(Value(table, "quorl_unknown_commands_total"), 0);
  EXPECT_EQ(Value(invented, "quorl_unknown_commands_total"), 3 * 1000);
  EXPECT_EQ(Value(invented, "quorl_polls_total", {"outcome", "short"}), 1);
}

// Central Europe's wall clock in 2026, written out rather than taken from
// the C library, which under Wine takes no summer-time rule from TZ: UTC+1,
// and UTC+2 from 01:00 UTC on 29 March to 01:00 UTC on 25 October; a time in
// the hour repeated at the change read as its second pass, as
// support::InstantOfLocal reads it.
sys_seconds CentralEurope2026(sys_seconds civil) {
  const sys_seconds summerFrom = sys_days{2026y / March / 29} + 1h;
  const sys_seconds summerUntil = sys_days{2026y / October / 25} + 1h;
  const sys_seconds winter = civil - 1h;
  const sys_seconds summer = civil - 2h;
  if (winter >= summerUntil || summer < summerFrom)
    return winter;
  return summer;
}

// The last line's time, and a device's last answer, across the night summer
// time ends: the hour repeated moves no time back.
TEST_F(MetricFiguresTest, TheLastLinesTimeNeverGoesBack) {
  const sys_days change = sys_days{2026y / October / 25};
  const struct {
    const char* what;
    sys_seconds civil;
    sys_seconds want;
  } steps[] = {
      {"summer", change + 1h + 50min, change - 1h + 50min},
      {"the repeated hour, taken as its second pass", change + 2h + 30min, change + 1h + 30min},
      {"earlier on the wall clock: kept", change + 2h + 10min, change + 1h + 30min},
      {"winter", change + 3h, change + 2h},
  };
  MetricFigures figures("east", CentralEurope2026);
  Summary s;
  s.devices[1].address = 1;
  for (const auto& step : steps) {
    s.last = Civil(step.civil);
    s.devices[1].lastAnswer = Civil(step.civil);
    const auto families = figures.Families(s);
    const auto want = static_cast<double>(step.want.time_since_epoch().count());
    EXPECT_EQ(Value(families, "quorl_last_line_timestamp_seconds"), want) << step.what;
    EXPECT_EQ(Value(families, "quorl_device_last_answer_timestamp_seconds", {"device", "1"}), want)
        << step.what;
  }
}

// The text a follower of collision_demo.log serves and writes at its end,
// byte for byte: a series renamed, dropped or added, a label or a HELP text
// changed, fails here. Recorded again, when meant, with QUORL_RECORD_OUTPUTS=1.
TEST_F(MetricFiguresTest, TheTextOfAFixtureLogIsAsRecorded) {
  const fixtures::ScopedZone zone("EST5");
  SummaryBuilder builder(QuorlCommands(), Retention::kRecentEvents);
  {
    LogReader reader(builder);
    reader.Feed(fixtures::ReadFile(std::string(REPORT_FIXTURES) + "/collision_demo.log"));
    reader.Finish();
  }
  const std::string text = ExpositionText(MetricFigures("east").Families(builder.Finish()));
  if (fixtures::GetEnv("QUORL_RECORD_OUTPUTS"))
    fixtures::WriteFile(REPORT_METRICS_RECORDED, text);
  const std::string recorded = fixtures::ReadFile(REPORT_METRICS_RECORDED);
  ASSERT_FALSE(recorded.empty()) << REPORT_METRICS_RECORDED;
  // Line by line first, so that a failure names the line.
  std::istringstream got(text);
  std::istringstream want(recorded);
  std::string gotLine;
  std::string wantLine;
  for (int line = 1; std::getline(want, wantLine); ++line) {
    ASSERT_TRUE(std::getline(got, gotLine)) << "ends before line " << line << ": " << wantLine;
    ASSERT_EQ(gotLine, wantLine) << "line " << line;
  }
  EXPECT_EQ(text, recorded);
}

}  // namespace
}  // namespace report
