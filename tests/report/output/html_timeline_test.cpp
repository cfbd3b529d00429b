// The timeline drawn as SVG from its columns: columns side by side across the
// plot, a lane per device whose column is shared out among the outcomes from
// its top, the bad replies' strip by cause, the lanes below, the starts, the
// axis across midnight, and each mark's title with its time and figures.
#include "report/output/html_timeline.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "report/output/html_marks.h"
#include "report/read/log_time.h"
#include "tests/report/poll_lines.h"

namespace report {
namespace {

using test::Stamp;

// A rect of the drawing: its class and its box.
struct Rect {
  std::string cls;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

std::vector<Rect> Rects(const std::string& svg) {
  static const std::regex rect(
      R"re(<rect class="([^"]+)" x="([0-9.]+)" y="([0-9.]+)" width="([0-9.]+)" height="([0-9.]+)")re");
  std::vector<Rect> rects;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator();
       ++it)
    rects.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]),
                     std::stod((*it)[5])});
  return rects;
}

std::vector<Rect> OfClass(const std::vector<Rect>& rects, std::string_view cls) {
  std::vector<Rect> found;
  for (const Rect& r : rects)
    if (r.cls == cls)
      found.push_back(r);
  return found;
}

// Four minute columns across midnight, one device.
TimelineView Night() {
  TimelineView view;
  view.columnSeconds = 60;
  for (const char* start :
       {"2026/12/15 23:58:00", "2026/12/15 23:59:00", "2026/12/16 00:00:00", "2026/12/16 00:01:00"})
    view.columns.push_back({Stamp(start), {}, 0, 0, 0, 0});
  view.devices = {1};
  return view;
}

TEST(HtmlTimelineTest, NoColumnNoDrawing) {
  EXPECT_EQ(TimelineSvg(TimelineView{}), "");
}

// A column's polls fill the device's lane from its top, each outcome its
// share of the height; the columns stand side by side, equally wide.
TEST(HtmlTimelineTest, EachOutcomeItsShareOfTheLaneInItsColumn) {
  TimelineView view = Night();
  OutcomeCounts& second = view.columns[1].counts.polls[1];
  second[PollOutcome::kFull] = 3;
  second[PollOutcome::kNone] = 1;
  OutcomeCounts& fourth = view.columns[3].counts.polls[1];
  fourth[PollOutcome::kShort] = 1;
  fourth[PollOutcome::kUnsent] = 1;
  const std::vector<Rect> rects = Rects(TimelineSvg(view));

  const std::vector<Rect> full = OfClass(rects, kOutcomeMarks[0].cls);
  const std::vector<Rect> none = OfClass(rects, kOutcomeMarks[2].cls);
  ASSERT_EQ(full.size(), 1U);
  ASSERT_EQ(none.size(), 1U);
  // Full on top, then no reply, filling the lane: three quarters and one.
  EXPECT_DOUBLE_EQ(none[0].y, full[0].y + full[0].height);
  EXPECT_DOUBLE_EQ(full[0].height, 3 * none[0].height);
  const double lane = full[0].height + none[0].height;
  const std::vector<Rect> shortOnes = OfClass(rects, kOutcomeMarks[1].cls);
  const std::vector<Rect> unsent = OfClass(rects, kOutcomeMarks[3].cls);
  ASSERT_EQ(shortOnes.size(), 1U);
  ASSERT_EQ(unsent.size(), 1U);
  EXPECT_DOUBLE_EQ(shortOnes[0].y, full[0].y);
  EXPECT_DOUBLE_EQ(shortOnes[0].height, lane / 2);
  EXPECT_DOUBLE_EQ(unsent[0].height, lane / 2);
  // The second and the fourth of four equal columns.
  EXPECT_DOUBLE_EQ(full[0].width, shortOnes[0].width);
  EXPECT_DOUBLE_EQ(shortOnes[0].x - full[0].x, 2 * full[0].width);
}

// The title of a device's column: its time (across midnight) and its polls
// by outcome, in the words of the outcomes' table.
TEST(HtmlTimelineTest, AColumnsTitleSaysItsTimeAndFigures) {
  TimelineView view = Night();
  view.columns[1].counts.polls[1][PollOutcome::kFull] = 1200;
  view.columns[1].counts.polls[1][PollOutcome::kNone] = 3;
  const std::string svg = TimelineSvg(view);
  EXPECT_NE(svg.find("<title>2026-12-15T23:59:00 to 2026-12-16T00:00:00\ndevice 1: 1,203 polls\n"
                     "full: 1,200\nshort: 0\nno reply: 3\nnot sent: 0</title>"),
            std::string::npos)
      << svg;
}

// Bad replies: a strip along the lane's top, shared out by cause.
TEST(HtmlTimelineTest, BadRepliesAStripSharedOutByCause) {
  TimelineView view = Night();
  view.columns[2].counts.polls[1][PollOutcome::kFull] = 4;
  view.columns[2].counts.badReplies[1][BadCrcCause::kShifted] = 2;
  view.columns[2].counts.badReplies[1][BadCrcCause::kNoise] = 1;
  const std::string svg = TimelineSvg(view);
  const std::vector<Rect> rects = Rects(svg);
  const std::vector<Rect> shifted = OfClass(rects, kBadReplyMarks[0].cls);
  const std::vector<Rect> noise = OfClass(rects, kBadReplyMarks[2].cls);
  const std::vector<Rect> full = OfClass(rects, kOutcomeMarks[0].cls);
  ASSERT_EQ(shifted.size(), 1U);
  ASSERT_EQ(noise.size(), 1U);
  ASSERT_EQ(full.size(), 1U);
  EXPECT_TRUE(OfClass(rects, kBadReplyMarks[1].cls).empty());
  EXPECT_DOUBLE_EQ(shifted[0].x, full[0].x);
  EXPECT_DOUBLE_EQ(shifted[0].y, full[0].y);
  EXPECT_NEAR(shifted[0].width, 2 * noise[0].width, 0.02);
  EXPECT_NEAR(noise[0].x, shifted[0].x + shifted[0].width, 0.02);
  EXPECT_NEAR(shifted[0].width + noise[0].width, full[0].width, 0.02);
  EXPECT_LT(shifted[0].height, full[0].height);
  EXPECT_NE(svg.find("device 1: 3 replies failed the checksum (CRC)\n"
                     "shifted by leftover bytes: 2\nnoise: 1</title>"),
            std::string::npos)
      << svg;
}

// Below the devices, a bar as high as the share of its column the conflict
// took, and a line where quorl started.
TEST(HtmlTimelineTest, TheLanesBelowTheDevicesAndTheStarts) {
  TimelineView view = Night();
  view.columns[1].conflictSeconds = 30;
  view.columns[1].conflictsBegun = 1;
  view.columns[2].conflictSeconds = 60;
  view.columns[3].starts = 2;
  const std::string svg = TimelineSvg(view);
  const std::vector<Rect> conflicts = OfClass(Rects(svg), kConflictMark.cls);
  ASSERT_EQ(conflicts.size(), 2U);
  EXPECT_DOUBLE_EQ(conflicts[1].height, 2 * conflicts[0].height);
  // Both stand on the lane's floor.
  EXPECT_DOUBLE_EQ(conflicts[0].y + conflicts[0].height, conflicts[1].y + conflicts[1].height);
  EXPECT_NE(svg.find("another master on the bus for 30s; 1 conflict began"), std::string::npos);
  EXPECT_NE(svg.find("quorl started 2 times"), std::string::npos);
  // The lane labels, in order.
  std::size_t at = 0;
  for (const char* lane :
       {">device 1<", ">conflicts<", ">port away<", ">read errors<", ">listening<"}) {
    const std::size_t found = svg.find(lane, at);
    ASSERT_NE(found, std::string::npos) << lane;
    at = found;
  }
}

// The axis shows each column's date and time of day; the date turns at
// midnight, and seconds show only where a column is shorter than a minute.
TEST(HtmlTimelineTest, TheAxisTurnsItsDateAtMidnight) {
  const std::string minutes = TimelineSvg(Night());
  for (const char* label :
       {">2026-12-15 23:58<", ">2026-12-15 23:59<", ">2026-12-16 00:00<", ">2026-12-16 00:01<"})
    EXPECT_NE(minutes.find(label), std::string::npos) << label;

  TimelineView seconds;
  seconds.columnSeconds = 1;
  seconds.columns.push_back({Stamp("2026/12/15 23:59:59"), {}, 0, 0, 0, 0});
  seconds.columns.push_back({Stamp("2026/12/16 00:00:00"), {}, 0, 0, 0, 0});
  const std::string svg = TimelineSvg(seconds);
  EXPECT_NE(svg.find(">2026-12-15 23:59:59<"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">2026-12-16 00:00:00<"), std::string::npos) << svg;
}

}  // namespace
}  // namespace report
