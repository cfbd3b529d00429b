// The figures read from a summary: the gauges of what is under way, and
// times that never go back when the log's clock does.
#include "report/metrics/figures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/local_time.h"
#include "tests/common/env.h"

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
 protected:
  void SetUp() override {
    fixtures::SetEnv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    fixtures::ReloadTimeZone();
  }
  void TearDown() override {
    if (saved_)
      fixtures::SetEnv("TZ", saved_->c_str());
    else
      fixtures::UnsetEnv("TZ");
    fixtures::ReloadTimeZone();
  }

 private:
  std::optional<std::string> saved_ = fixtures::GetEnv("TZ");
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

TEST_F(MetricFiguresTest, TheLastLinesTimeNeverGoesBack) {
  if (support::LocalTimeOf(sys_days{2026y / July / 1}).offset != 2h)
    GTEST_SKIP() << "this C library takes no summer-time rule from TZ";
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
  MetricFigures figures("east");
  Summary s;
  for (const auto& step : steps) {
    s.last = Civil(step.civil);
    EXPECT_EQ(Value(figures.Families(s), "quorl_last_line_timestamp_seconds"),
              static_cast<double>(step.want.time_since_epoch().count()))
        << step.what;
  }
}

}  // namespace
}  // namespace report
