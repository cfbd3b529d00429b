#include "report/output/timeline_view.h"

#include <algorithm>

namespace report {

namespace {

constexpr std::int64_t kRoundWidths[] = {1,     2,     5,     10,    15,    30,   60,
                                         120,   300,   600,   900,   1800,  3600, 7200,
                                         10800, 21600, 43200, 86400, 604800};

// The narrowest round width that fits the span into the columns and is a
// whole number of the timeline's buckets.
std::int64_t ColumnWidth(std::int64_t span, std::int64_t resolution) {
  const std::int64_t wanted =
      std::max<std::int64_t>(1, (span + TimelineView::kMaxColumns) / TimelineView::kMaxColumns);
  for (const std::int64_t width : kRoundWidths)
    if (width >= wanted && width % resolution == 0)
      return width;
  return resolution * ((wanted + resolution - 1) / resolution);
}

// Adds the overlap of [from, to) with each column to `field`; a span of no
// length still counts one second where it lies.
template <class Field>
void Spread(LogTime from, LogTime to, TimelineView* view, LogTime origin, Field field) {
  to = std::max(to, from + 1);
  const auto columns = static_cast<std::int64_t>(view->columns.size());
  const std::int64_t width = view->columnSeconds;
  const std::int64_t first = std::max<std::int64_t>(0, FloorDiv(from - origin, width));
  const std::int64_t last = std::min(columns - 1, FloorDiv(to - 1 - origin, width));
  for (std::int64_t c = first; c <= last; ++c) {
    const LogTime start = origin + c * width;
    const std::int64_t overlap = std::min(to, start + width) - std::max(from, start);
    if (overlap > 0)
      field(view->columns[static_cast<std::size_t>(c)]) += overlap;
  }
}

// Where a span with no end in the log is drawn to: the next start, or the
// log's last time. `starts` is sorted.
LogTime DrawnEnd(const Span& span, const std::vector<LogTime>& starts, LogTime latest) {
  if (span.end)
    return std::max(*span.end, span.start);
  const auto next = std::upper_bound(starts.begin(), starts.end(), span.start);
  return next != starts.end() ? *next : std::max(latest, span.start);
}

}  // namespace

TimelineView BuildTimelineView(const Summary& s) {
  TimelineView view;
  if (!s.earliest)
    return view;
  const std::int64_t resolution = s.timeline.Resolution();
  const std::int64_t span = *s.latest - *s.earliest + 1;
  view.columnSeconds = ColumnWidth(span, resolution);
  const LogTime origin = FloorDiv(*s.earliest, view.columnSeconds) * view.columnSeconds;
  const std::int64_t count = FloorDiv(*s.latest - origin, view.columnSeconds) + 1;
  view.columns.resize(static_cast<std::size_t>(count));
  for (std::size_t c = 0; c < view.columns.size(); ++c)
    view.columns[c].start = origin + static_cast<std::int64_t>(c) * view.columnSeconds;

  const auto columnOf = [&](LogTime t) {
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(FloorDiv(t - origin, view.columnSeconds), 0, count - 1));
  };
  // Sorted: a clock set back can put a start before an earlier one.
  std::vector<LogTime> starts = s.startTimes;
  std::sort(starts.begin(), starts.end());
  for (const auto& [key, bucket] : s.timeline.Buckets())
    MergeBucket(bucket, &view.columns[columnOf(key * resolution)].counts);
  for (const Span& conflict : s.conflicts) {
    ++view.columns[columnOf(conflict.start)].conflictsBegun;
    Spread(conflict.start, DrawnEnd(conflict, starts, *s.latest), &view, origin,
           [](TimelineColumn& c) -> std::int64_t& { return c.conflictSeconds; });
  }
  for (const Span& away : s.portAway)
    Spread(away.start, DrawnEnd(away, starts, *s.latest), &view, origin,
           [](TimelineColumn& c) -> std::int64_t& { return c.awaySeconds; });
  for (const LogTime start : s.startTimes)
    ++view.columns[columnOf(start)].starts;
  for (const auto& [address, device] : s.devices)
    view.devices.push_back(address);
  return view;
}

}  // namespace report
