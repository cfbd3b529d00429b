// The figures taken while a log is read: all through it they are what the
// one-shot report says of the log up to there, and taking them changes
// nothing that is read after.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "report/json_output.h"
#include "report/live_figures.h"
#include "report_run.h"

namespace report {
namespace {

// The timeline's buckets written out, for comparing.
std::string TimelineText(const Timeline& timeline) {
  std::string text = "resolution " + std::to_string(timeline.Resolution()) + "\n";
  for (const auto& [key, b] : timeline.Buckets()) {
    text += std::to_string(key) + ": " + std::to_string(b.reads) + " " +
            std::to_string(b.readBytes) + " " + std::to_string(b.foreignReads) + " " +
            std::to_string(b.readErrors);
    for (const auto& [address, counts] : b.polls)
      for (const std::int64_t n : counts)
        text += " " + std::to_string(address) + ":" + std::to_string(n);
    for (const auto& [address, counts] : b.badReplies)
      for (const std::int64_t n : counts)
        text += " bad " + std::to_string(address) + ":" + std::to_string(n);
    text += "\n";
  }
  return text;
}

// Everything the outputs show: the figures of the JSON and the timeline of the page.
std::string Shown(const Summary& s) {
  return SummaryJson(s) + TimelineText(s.timeline);
}

Summary OneShot(const std::vector<std::string>& lines, std::size_t count) {
  SummaryBuilder builder;
  for (std::size_t i = 0; i < count; ++i)
    builder.OnLine(lines[i]);
  return builder.Finish();
}

TEST(LiveFiguresTest, ThroughTheLogTheOneShotReportOfTheLogSoFar) {
  for (const char* name : {"port_away_back.log", "conflicts_restart.log", "late_replies.log",
                           "silent_short.log", "collision_demo.log", "shift_and_noise.log"}) {
    SCOPED_TRACE(name);
    std::istringstream in(test::ReadFile(test::Fixture(name)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    ASSERT_GT(lines.size(), 50U);
    SummaryBuilder followed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      followed.OnLine(lines[i]);
      // At every seventh line: the one-shot report of each is read from the
      // start again, and a sanitizer build takes its time over the JSON.
      if (i % 7 == 3) {
        ASSERT_EQ(Shown(FiguresSoFar(followed)), Shown(OneShot(lines, i + 1))) << "line " << i + 1;
      }
    }
    EXPECT_EQ(Shown(followed.Finish()), Shown(OneShot(lines, lines.size())));
  }
}

}  // namespace
}  // namespace report
