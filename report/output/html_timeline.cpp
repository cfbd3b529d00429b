/*
 * Draws a TimelineView as one SVG string. TimelineSvg fits a Geometry to the number of columns and
 * devices, then gives out lane numbers from the top down, the devices first and the bar lanes
 * after them, while the helpers append their markup to the same string through an output iterator.
 * SVG paints in document order, so whatever is appended later lies over what came before, and the
 * order of the calls matters.
 */
#include "report/output/html_timeline.h"

#include <algorithm>
#include <iterator>
#include <numeric>

#include <fmt/format.h>

#include "report/output/figure_text.h"
#include "report/output/html_escape.h"
#include "report/output/html_marks.h"

namespace report {

namespace {

// Sizes are in units of the viewBox, not pixels on the screen. Lanes repeat every 26 + 6 = 32
// units, and the drawing is 110 + 1080 = 1190 wide whatever the number of columns.
constexpr int kLabelWidth = 110;
constexpr int kLaneHeight = 26;
constexpr int kLaneGap = 6;
constexpr int kAxisHeight = 18;
constexpr int kPlotWidth = 1080;

// The strip of bad replies: tall and wide enough to see in a column of a pixel or two.
constexpr double kBadStripHeight = 6;
constexpr double kBadStripLeastWidth = 3;

using Out = std::back_insert_iterator<std::string>;

// Turns column and lane numbers, both counted from 0, into positions. With 360 columns, each 1080
// / 360 = 3 wide, column 10 starts at x = 110 + 30 = 140; lane 2 has its top at y = 18 + 2 * 32 =
// 82.
struct Geometry {
  double columnWidth;
  int lanes;
  int Height() const { return kAxisHeight + lanes * (kLaneHeight + kLaneGap); }
  double X(std::size_t column) const {
    return kLabelWidth + static_cast<double>(column) * columnWidth;
  }
  int LaneTop(int lane) const { return kAxisHeight + lane * (kLaneHeight + kLaneGap); }
};

// The end shown is the start of the next column, so it is not part of this one. BarLane and
// StartMarks write the text without HtmlEscape, so it must hold no character that is special in
// HTML.
std::string ColumnTime(const TimelineView& view, const TimelineColumn& c) {
  return fmt::format("{} to {}", IsoText(c.start), IsoText(c.start + view.columnSeconds));
}

// The y of SVG text is its baseline: 17 below the lane's top sets the words near the middle of its
// 26 units.
void LaneLabel(Out out, const Geometry& g, int lane, std::string_view label) {
  fmt::format_to(out, R"(<text class="lane" x="4" y="{}">{}</text>)", g.LaneTop(lane) + 17,
                 HtmlEscape(label));
}

// Replies that failed their checksum in one column of a device's lane: a
// strip along the lane's top, shared out by cause.
void BadReplyStrip(Out out, const TimelineView& view, const Geometry& g, int lane, std::size_t i,
                   std::uint8_t address) {
  const auto found = view.columns[i].counts.badReplies.find(address);
  if (found == view.columns[i].counts.badReplies.end())
    return;
  const BadCrcCauseCounts& counts = found->second;
  const std::int64_t total = std::accumulate(counts.begin(), counts.end(), std::int64_t{0});
  // An entry of zeros alone would otherwise leave a title about 0 replies with no strip to carry
  // it.
  if (total == 0)
    return;
  std::string title = fmt::format("{}\ndevice {}: {} repl{} failed the checksum (CRC)",
                                  ColumnTime(view, view.columns[i]), address, Thousands(total),
                                  total == 1 ? "y" : "ies");
  // The counts, the names and kBadReplyMarks are read with the same index, so their orders must
  // agree.
  for (std::size_t c = 0; c < kBadCrcCauses; ++c)
    if (counts[c] > 0)
      title += fmt::format("\n{}: {}", kBadCrcCauseNames[c].words, Thousands(counts[c]));
  fmt::format_to(out, R"(<g class="bad-reply"><title>{}</title>)", HtmlEscape(title));
  // At 720 columns a column is 1.5 wide, so the strip takes 3 and reaches over the next column.
  const double width = std::max(g.columnWidth, kBadStripLeastWidth);
  double x = g.X(i);
  for (std::size_t c = 0; c < kBadCrcCauses; ++c) {
    if (counts[c] == 0)
      continue;
    // Each cause gets its share of the width: at a width of 3, counts of 1 and 2 give rectangles 1
    // and 2 wide, set side by side by x.
    const double w = width * static_cast<double>(counts[c]) / static_cast<double>(total);
    fmt::format_to(out, R"(<rect class="{}" x="{:.2f}" y="{}" width="{:.2f}" height="{:.0f}"/>)",
                   kBadReplyMarks[c].cls, x, g.LaneTop(lane), w, kBadStripHeight);
    x += w;
  }
  fmt::format_to(out, "</g>");
}

// Each bar fills the lane's height however many polls it stands for, so it shows shares; the
// numbers are in the title.
void DeviceLane(Out out, const TimelineView& view, const Geometry& g, int lane,
                std::uint8_t address) {
  LaneLabel(out, g, lane, fmt::format("device {}", address));
  for (std::size_t i = 0; i < view.columns.size(); ++i) {
    const auto found = view.columns[i].counts.polls.find(address);
    if (found == view.columns[i].counts.polls.end())
      continue;
    const OutcomeCounts& counts = found->second;
    const std::int64_t total = std::accumulate(counts.begin(), counts.end(), std::int64_t{0});
    // A column without polls stays blank, which sets it apart from one whose polls got no reply.
    if (total == 0)
      continue;
    std::string title = fmt::format("{}\ndevice {}: {} polls", ColumnTime(view, view.columns[i]),
                                    address, Thousands(total));
    for (std::size_t o = 0; o < kPollOutcomes; ++o)
      title += fmt::format("\n{}: {}", kPollOutcomeNames[o].words, Thousands(counts[o]));
    fmt::format_to(out, "<g><title>{}</title>", HtmlEscape(title));
    double y = g.LaneTop(lane);
    for (std::size_t o = 0; o < kPollOutcomes; ++o) {
      if (counts[o] == 0)
        continue;
      // Parts are stacked downwards in the order of the outcomes: 3 of 4 polls take 26 * 3 / 4 =
      // 19.5 units and the remaining one 6.5.
      const double h = kLaneHeight * static_cast<double>(counts[o]) / static_cast<double>(total);
      fmt::format_to(out,
                     R"(<rect class="{}" x="{:.1f}" y="{:.2f}" width="{:.2f}" height="{:.2f}"/>)",
                     kOutcomeMarks[o].cls, g.X(i), y, g.columnWidth, h);
      y += h;
    }
    fmt::format_to(out, "</g>");
  }
  // Over the outcomes, so that no later column hides them.
  for (std::size_t i = 0; i < view.columns.size(); ++i)
    BadReplyStrip(out, view, g, lane, i, address);
}

// A lane of bars whose height is `value / full` of the lane.
template <class Value, class Title>
void BarLane(Out out, const TimelineView& view, const Geometry& g, int lane, const char* label,
             const PageMark& mark, Value value, double full, Title title) {
  LaneLabel(out, g, lane, label);
  for (std::size_t i = 0; i < view.columns.size(); ++i) {
    const double v = value(view.columns[i]);
    // Where `full` is 0, as for read errors in a log without any, the lane keeps only its label;
    // the division below needs a positive divisor.
    if (v <= 0 || full <= 0)
      continue;
    // At least 2 units, so that a value of 1 in 1000 (0.026 units) can still be seen. The cap at
    // 1.0 matters for times: spans that overlap can add up to more seconds than the column has.
    const double h = std::max(2.0, kLaneHeight * std::min(1.0, v / full));
    fmt::format_to(out,
                   R"(<rect class="{}" x="{:.1f}" y="{:.2f}" width="{:.2f}" height="{:.2f}">)"
                   "<title>{}\n{}</title></rect>",
                   mark.cls, g.X(i), g.LaneTop(lane) + kLaneHeight - h, g.columnWidth, h,
                   ColumnTime(view, view.columns[i]), HtmlEscape(title(view.columns[i])));
  }
}

// The step is rounded down, so there can be more than eight labels: 100 columns give a step of 12
// and labels at 0, 12 and so on to 96, nine in all. Below 16 columns each column has its label.
void Axis(Out out, const TimelineView& view, const Geometry& g) {
  // About eight labels along the top.
  const std::size_t every = std::max<std::size_t>(1, view.columns.size() / 8);
  // Seconds only where a column is shorter than a minute.
  const std::size_t timeLength = view.columnSeconds < 60 ? 8 : 5;
  for (std::size_t i = 0; i < view.columns.size(); i += every) {
    // "YYYY-MM-DDTHH:MM:SS" shown as its date and its time of day.
    const std::string iso = IsoText(view.columns[i].start);
    // A view into `iso`, valid within this pass of the loop. The text must have at least 11
    // characters, since substr throws when its start lies past the end.
    const std::string_view stamp = iso;
    fmt::format_to(out, R"(<text class="axis" x="{:.1f}" y="12">{} {}</text>)", g.X(i),
                   stamp.substr(0, 10), stamp.substr(11, timeLength));
  }
}

// Starts that fall in the same column share one line through its middle, and the title tells how
// many there were.
void StartMarks(Out out, const TimelineView& view, const Geometry& g) {
  for (std::size_t i = 0; i < view.columns.size(); ++i) {
    const std::int64_t starts = view.columns[i].starts;
    if (starts == 0)
      continue;
    fmt::format_to(out,
                   R"(<line class="start" x1="{0:.1f}" x2="{0:.1f}" y1="{1}" y2="{2}">)"
                   "<title>{3}\nquorl started {4} time{5}</title></line>",
                   g.X(i) + g.columnWidth / 2, kAxisHeight, g.Height(),
                   ColumnTime(view, view.columns[i]), starts, starts == 1 ? "" : "s");
  }
}

}  // namespace

std::string TimelineSvg(const TimelineView& view) {
  std::string svg;
  // No columns means an empty string rather than an empty drawing, and keeps the division below
  // from being by zero.
  if (view.columns.empty())
    return svg;
  // The 4 stands for the BarLane calls below. Another lane needs it raised, or that lane falls
  // below the viewBox. With 3 devices there are 7 lanes and a height of 18 + 7 * 32 = 242.
  const Geometry g{static_cast<double>(kPlotWidth) / static_cast<double>(view.columns.size()),
                   static_cast<int>(view.devices.size()) + 4};
  Out out(svg);
  fmt::format_to(out,
                 R"(<svg id="timeline-svg" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {} {}" )"
                 R"(role="img" aria-label="timeline">)",
                 kLabelWidth + kPlotWidth, g.Height());
  Axis(out, view, g);
  int lane = 0;
  for (const std::uint8_t address : view.devices)
    DeviceLane(out, view, g, lane++, address);

  // In the two lanes of time a full bar is the whole column: 30 seconds of conflict in a column of
  // 60 are drawn 13 units high.
  const double columnSeconds = static_cast<double>(view.columnSeconds);
  BarLane(
      out, view, g, lane++, "conflicts", kConflictMark,
      [](const TimelineColumn& c) { return static_cast<double>(c.conflictSeconds); }, columnSeconds,
      [](const TimelineColumn& c) {
        return fmt::format("another master on the bus for {}; {} conflict{} began",
                           DurationText(c.conflictSeconds), c.conflictsBegun,
                           c.conflictsBegun == 1 ? "" : "s");
      });
  BarLane(
      out, view, g, lane++, "port away", kAwayMark,
      [](const TimelineColumn& c) { return static_cast<double>(c.awaySeconds); }, columnSeconds,
      [](const TimelineColumn& c) {
        return fmt::format("the port was away for {}", DurationText(c.awaySeconds));
      });
  // Errors and bytes have no natural limit, so each of these lanes is scaled to its own largest
  // column. Heights compare along a lane, not between lanes.
  std::int64_t mostErrors = 0;
  std::int64_t mostBytes = 0;
  for (const TimelineColumn& c : view.columns) {
    mostErrors = std::max(mostErrors, c.counts.readErrors);
    mostBytes = std::max(mostBytes, c.counts.readBytes);
  }
  BarLane(
      out, view, g, lane++, "read errors", kReadErrorMark,
      [](const TimelineColumn& c) { return static_cast<double>(c.counts.readErrors); },
      static_cast<double>(mostErrors),
      [](const TimelineColumn& c) {
        return fmt::format("{} listening reads failed", Thousands(c.counts.readErrors));
      });
  BarLane(
      out, view, g, lane++, "listening", kListenMark,
      [](const TimelineColumn& c) { return static_cast<double>(c.counts.readBytes); },
      static_cast<double>(mostBytes),
      [](const TimelineColumn& c) {
        return fmt::format("{} reads, {} bytes; {} began with a poll command",
                           Thousands(c.counts.reads), Thousands(c.counts.readBytes),
                           Thousands(c.counts.foreignReads));
      });
  // Last, so that the lines cross the lanes and are not covered by them.
  StartMarks(out, view, g);
  svg += "</svg>";
  return svg;
}

}  // namespace report
