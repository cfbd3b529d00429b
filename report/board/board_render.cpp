/*
 * Lays a BoardModel out as lines of text, each with a flag that marks it as an alarm. RenderBoard
 * drives the work: it makes the bus and finding lines first, because their number decides how many
 * rows the devices may take, and the findings then get what the devices leave. Ages and days are
 * reckoned from the model's now, not from a clock read here. Sizes are unsigned, so a subtraction
 * that a small screen could take below zero is guarded by a check, std::min or a least value.
 */
#include "report/board/board_render.h"

#include <algorithm>

#include <fmt/format.h>

#include "report/output/figure_text.h"
#include "report/terminal/screen_text.h"

namespace report {

namespace {

constexpr std::size_t kLabelColumns = 13;  // "read errors" and a gap
constexpr std::size_t kGap = 2;            // between table columns
// Findings keep this many lines when devices are many (a line says what is left out).
constexpr std::size_t kLeastFindingLines = 3;

bool SameDay(LogTime a, LogTime b) {
  // Floor division keeps stamps below zero in their own day, where plain division would merge the
  // days on either side of zero.
  return FloorDiv(a, kDay) == FloorDiv(b, kDay);
}

// "07:25:58" today, the whole time on another day.
std::string ClockText(LogTime t, LogTime now) {
  const std::string iso = IsoText(t);
  return SameDay(t, now) ? iso.substr(11) : iso;
}

// "07:25:58" today, "12-15 07:25" on another day: for the table.
std::string ShortClockText(LogTime t, LogTime now) {
  const std::string iso = IsoText(t);
  // The date takes ten characters and a separator, so the time starts at 11; 5 skips the year and
  // its dash.
  return SameDay(t, now) ? iso.substr(11) : iso.substr(5, 5) + " " + iso.substr(11, 5);
}

std::string Age(LogTime since, LogTime now) {
  // A stamp later than now counts as no age rather than a negative one.
  return DurationText(std::max<std::int64_t>(0, now - since));
}

std::string Plural(std::int64_t n, const char* one, const char* more) {
  return fmt::format("{} {}", Thousands(n), n == 1 ? one : more);
}

std::string Labelled(const char* label, std::string_view text) {
  return PadColumns(label, kLabelColumns) + std::string(text);
}

ScreenLine TitleLine(const BoardModel& b, std::size_t columns) {
  const std::string right = b.lastLine ? "last line " + IsoText(*b.lastLine) : "no line yet";
  constexpr std::size_t kLeastName = 12;
  // With a last line's time the right part is 29 columns, so below 13 + 12 + 2 + 29 = 56 the time
  // is dropped and the name gets the whole line. From there on the subtraction for nameColumns
  // cannot wrap: at 80 columns the name has 36.
  if (columns < kLabelColumns + kLeastName + kGap + right.size())
    return {Labelled("log",
                     FitColumnsKeepingEnd(b.logName, columns - std::min(columns, kLabelColumns)))};
  const std::size_t nameColumns = columns - kLabelColumns - kGap - right.size();
  return {Labelled("log", PadColumns(FitColumnsKeepingEnd(b.logName, nameColumns), nameColumns)) +
          std::string(kGap, ' ') + right};
}

std::string Since(const BoardModel& b) {
  if (!b.activitySince)
    return "since -";
  return fmt::format("since {} ({})", ClockText(*b.activitySince, b.now),
                     Age(*b.activitySince, b.now));
}

std::string SinceClock(const BoardModel& b) {
  return "since " + (b.activitySince ? ClockText(*b.activitySince, b.now) : "-");
}

std::string ActivityText(const BoardModel& b) {
  switch (b.activity) {
    case QuorlActivity::kNoLineYet:
      return "waiting for quorl's first line";
    case QuorlActivity::kPolling:
      return "polling";
    case QuorlActivity::kPausedByConflict:
      return "PAUSED: another master is on the bus, " + Since(b);
    case QuorlActivity::kPortAway:
      return "PORT AWAY: the adapter is gone, " + Since(b);
  }
  return {};
}

// What the log said last, when quorl has gone quiet.
std::string LastActivityText(const BoardModel& b) {
  switch (b.activity) {
    case QuorlActivity::kNoLineYet:
      return "no line from quorl yet";
    case QuorlActivity::kPolling:
      return "it was polling";
    case QuorlActivity::kPausedByConflict:
      return "paused by another master " + SinceClock(b);
    case QuorlActivity::kPortAway:
      return "port away " + SinceClock(b);
  }
  return {};
}

ScreenLine StateLine(const BoardModel& b) {
  // Silence outranks the activity, which is then merely the last thing the log told. Before the
  // first line NotLogging is false however long the wait, so the board goes on saying that it is
  // waiting.
  if (NotLogging(b))
    return {Labelled("quorl", fmt::format("NOT LOGGING for {} ({})", DurationText(b.quietSeconds),
                                          LastActivityText(b))),
            true};
  const bool alarm =
      b.activity == QuorlActivity::kPausedByConflict || b.activity == QuorlActivity::kPortAway;
  return {Labelled("quorl", ActivityText(b)), alarm};
}

// What a column of the devices' table shows of a device.
enum class Cell {
  kDevice,
  kLastAnswer,
  kAge,
  kAnsweredRecent,
  kOverall,
  kPollsSent,
  kBad,
  kBadKinds,
  kSilentSince
};

struct Column {
  // Not owned: the text must outlive the column, as literals and the static string in
  // BadKindsHeader do.
  const char* header;
  std::size_t width;  // 0: what is left of the line
  bool right;
  Cell cell;
};

// Where the headers do not fit whole, columns are left out in this order
// (the bad replies by kind first become their total).
constexpr Cell kLeftOutFirst[] = {Cell::kPollsSent,   Cell::kAge,   Cell::kOverall,
                                  Cell::kLastAnswer,  Cell::kBad,   Cell::kAnsweredRecent,
                                  Cell::kSilentSince, Cell::kDevice};

// "12 (3/8/1)": the total, then by cause as the header names them.
std::string BadText(const BadReplies& bad, bool kinds) {
  if (!kinds)
    return Thousands(bad.total);
  std::string text = Thousands(bad.total) + " (";
  for (const BadCrcCauseName& name : kBadCrcCauseNames) {
    // Comparing addresses finds the first entry, which gets no slash before it.
    if (&name != kBadCrcCauseNames)
      text += '/';
    // Needs byCause to be set; FittingColumns asks for the kinds column only after KindsKnown has
    // checked every device.
    text += Thousands((*bad.byCause)[name.cause]);
  }
  return text + ")";
}

// "bad (shift/coll/noise)"
const std::string& BadKindsHeader() {
  // Built once from the same table that BadText walks, so the words in the header and the counts
  // in the cells stay in the same order.
  static const std::string header = [] {
    std::string text = "bad (";
    for (const BadCrcCauseName& name : kBadCrcCauseNames) {
      if (&name != kBadCrcCauseNames)
        text += '/';
      text += name.boardWord;
    }
    return text + ")";
  }();
  return header;
}

// Whether the bad replies are known by kind for every device.
bool KindsKnown(const BoardModel& b) {
  // True for an empty list too, which is why FittingColumns checks for devices first.
  return std::all_of(b.devices.begin(), b.devices.end(),
                     [](const BoardDevice& d) { return d.bad.byCause.has_value(); });
}

// Every column of the table: the polls sent when `wide`, the bad replies by
// kind when `kinds`.
std::vector<Column> DeviceColumns(bool wide, bool kinds) {
  std::vector<Column> columns{{"device", 6, true, Cell::kDevice},
                              {"last answer", 11, false, Cell::kLastAnswer},
                              {"age", 7, true, Cell::kAge},
                              {"answered 10m", 12, true, Cell::kAnsweredRecent},
                              {"overall", 7, true, Cell::kOverall}};
  if (wide)
    columns.push_back({"polls sent", 10, true, Cell::kPollsSent});
  // Must stay a reference: the column keeps the c_str() of this string, and a local copy would
  // leave it dangling on return.
  const std::string& badKinds = BadKindsHeader();
  columns.push_back(kinds ? Column{badKinds.c_str(), TextColumns(badKinds), false, Cell::kBadKinds}
                          : Column{"bad", 4, true, Cell::kBad});
  // Stays last, because width 0 makes TableRow give it the rest of the line and nothing after it
  // would be drawn.
  columns.push_back({"silent since", 0, false, Cell::kSilentSince});
  return columns;
}

// The columns a header line takes, the last header whole.
std::size_t HeadersWidth(const std::vector<Column>& columns) {
  std::size_t width = 0;
  for (const Column& c : columns)
    width += (width > 0 ? kGap : 0) + (c.width > 0 ? c.width : TextColumns(c.header));
  return width;
}

// The columns whose headers `width` holds whole; a header is never cut.
std::vector<Column> FittingColumns(const BoardModel& b, std::size_t width) {
  const bool wide = width >= kWideBoard;
  std::vector<Column> columns = DeviceColumns(wide, wide && !b.devices.empty() && KindsKnown(b));
  // The kinds are given up before any column is, since the total alone still tells that replies
  // were bad.
  if (HeadersWidth(columns) > width)
    columns = DeviceColumns(wide, false);
  // At 60 columns the 71 needed shrink to 62 without the age and to 53 without the overall share,
  // and the loop stops there. Erasing a column that is not in the table changes nothing, so the
  // order can name the polls sent on a narrow board too. Below 6 columns even the device goes and
  // the rows are empty.
  for (const Cell cell : kLeftOutFirst) {
    if (HeadersWidth(columns) <= width)
      break;
    std::erase_if(columns, [cell](const Column& c) { return c.cell == cell; });
  }
  return columns;
}

std::string CellText(Cell cell, const BoardModel& b, const BoardDevice& d) {
  switch (cell) {
    case Cell::kDevice:
      return std::to_string(d.address);
    case Cell::kLastAnswer:
      return d.lastAnswer ? ShortClockText(*d.lastAnswer, b.now) : "never";
    case Cell::kAge:
      return d.lastAnswer ? Age(*d.lastAnswer, b.now) : "";
    // A device that never answered says so under its last answer, so its age stays blank.
    case Cell::kAnsweredRecent:
      return d.answeredRecent ? Percent(d.answeredRecent->part, d.answeredRecent->whole) : "-";
    case Cell::kOverall:
      return Percent(d.answered.part, d.answered.whole);
    case Cell::kPollsSent:
      return Thousands(d.answered.whole);
    case Cell::kBad:
    case Cell::kBadKinds:
      return BadText(d.bad, cell == Cell::kBadKinds);
    case Cell::kSilentSince:
      return d.silence ? fmt::format("{}, {}", ShortClockText(d.silence->from, b.now),
                                     Plural(d.silence->count, "poll", "polls"))
                       : "";
  }
  return {};
}

std::string TableRow(const std::vector<Column>& columns, const std::vector<std::string>& cells,
                     std::size_t width) {
  std::string row;
  std::size_t used = 0;
  // Cells are matched to columns by position, so both lists must have the same length and order.
  for (std::size_t i = 0; i < columns.size() && used < width; ++i) {
    if (i > 0) {
      row += std::string(kGap, ' ');
      used += kGap;
    }
    // The gap just added may have carried `used` past the width; std::min then leaves the
    // open-ended column 0 instead of a huge number.
    const std::size_t cellWidth =
        columns[i].width > 0 ? columns[i].width : width - std::min(width, used);
    row += columns[i].right ? PadColumnsLeft(cells[i], cellWidth) : PadColumns(cells[i], cellWidth);
    used += cellWidth;
  }
  return row;
}

ScreenLine DeviceLine(const BoardModel& b, const BoardDevice& d, const std::vector<Column>& columns,
                      std::size_t width) {
  std::vector<std::string> cells;
  cells.reserve(columns.size());
  for (const Column& c : columns)
    cells.push_back(CellText(c.cell, b, d));
  return {TableRow(columns, cells, width), d.silence.has_value()};
}

// The devices in `rows` lines at most (one at least): those that do not fit
// are counted on the last line.
std::vector<ScreenLine> DeviceLines(const BoardModel& b, std::size_t width, std::size_t rows) {
  const std::vector<Column> columns = FittingColumns(b, width);
  std::vector<std::string> headers;
  headers.reserve(columns.size());
  for (const Column& c : columns)
    headers.emplace_back(c.header);
  // The header comes on top of `rows`, so the result can hold rows + 1 lines.
  std::vector<ScreenLine> lines{{TableRow(columns, headers, width)}};
  // When not all fit, one row goes to the count: 20 devices in 14 rows show 13 and "... 7 more
  // devices". With `rows` at 0 the subtraction would wrap.
  const std::size_t shown = b.devices.size() <= rows ? b.devices.size() : rows - 1;
  for (std::size_t i = 0; i < shown; ++i)
    lines.push_back(DeviceLine(b, b.devices[i], columns, width));
  if (shown == b.devices.size())
    return lines;
  std::string silent;
  // Silent devices among those left out are still named and make the count line an alarm, so a
  // short screen does not hide an outage.
  for (std::size_t i = shown; i < b.devices.size(); ++i)
    if (b.devices[i].silence)
      silent += (silent.empty() ? "" : ", ") + std::to_string(b.devices[i].address);
  const std::size_t left = b.devices.size() - shown;
  lines.push_back({fmt::format("   ... {} more device{}{}", left, left == 1 ? "" : "s",
                               silent.empty() ? "" : "; silent: " + silent),
                   !silent.empty()});
  return lines;
}

std::string Rate(double bytesPerSecond) {
  // The limit is tested before rounding, so 9.96 shows as "10.0" while 12.4 shows as "12".
  return bytesPerSecond < 10 ? fmt::format("{:.1f}", bytesPerSecond)
                             : fmt::format("{:.0f}", bytesPerSecond);
}

std::vector<ScreenLine> BusLines(const BoardModel& b) {
  const BoardConflicts& c = b.conflicts;
  const std::string today = c.secondsToday ? DurationText(*c.secondsToday) + " today" : "- today";
  const std::string now = c.since ? fmt::format("UNDER WAY since {} ({})",
                                                ClockText(*c.since, b.now), Age(*c.since, b.now))
                                  : "none under way";
  const BoardTraffic& t = b.traffic;
  const std::string traffic =
      t.bytesPerSecond && t.foreignCommands
          ? fmt::format("last minute: {} B/s, {}; {} in all", Rate(*t.bytesPerSecond),
                        Plural(*t.foreignCommands, "foreign command", "foreign commands"),
                        Thousands(t.foreignCommandsInAll))
          : fmt::format("last minute: -; {} in all",
                        Plural(t.foreignCommandsInAll, "foreign command", "foreign commands"));
  const std::string errors =
      fmt::format("last minute: {}; {} in all", t.readErrors ? Thousands(*t.readErrors) : "-",
                  Thousands(t.readErrorsInAll));
  // Read errors raise the alarm by the last minute's count alone; the total never goes down and
  // would keep the line alarmed for good.
  return {{Labelled("conflicts", fmt::format("{}; {} in all, {}", now, Thousands(c.count), today)),
           c.since.has_value()},
          {Labelled("listening", traffic)},
          {Labelled("read errors", errors), t.readErrors.value_or(0) > 0}};
}

std::vector<ScreenLine> FindingLines(const BoardModel& b, std::size_t width) {
  std::vector<ScreenLine> lines;
  const std::vector<std::string> findings =
      b.findings.empty() ? std::vector<std::string>{"nothing stands out"} : b.findings;
  // A long finding becomes several lines, and it is these lines that RenderBoard counts against
  // its room.
  for (const std::string& finding : findings)
    for (std::string& line : WrapColumns("* " + finding, width, 2))
      lines.push_back({std::move(line)});
  return lines;
}

}  // namespace

std::vector<ScreenLine> RenderBoard(const BoardModel& b, ScreenSize size) {
  const std::size_t width = size.columns;
  const std::vector<ScreenLine> bus = BusLines(b);
  std::vector<ScreenLine> findings = FindingLines(b, width);
  // The title, the state, the devices' header, the bus and the findings' header.
  const std::size_t fixed = 2 + 1 + bus.size() + 1;
  // What is held back for findings is never more than there is to show, so a single line leaves
  // the other two rows to the devices.
  const std::size_t least = std::min(findings.size(), kLeastFindingLines);
  constexpr std::size_t kBlanks = 3;
  // Blank lines are used only if every device and the least findings still fit with them. The
  // fixed lines come to 7, so 5 devices and 3 finding lines need 7 + 3 + 5 + 3 = 18 rows.
  const bool blanks = size.rows >= fixed + kBlanks + b.devices.size() + least;
  const std::size_t room = size.rows - std::min(size.rows, fixed + (blanks ? kBlanks : 0));

  std::vector<ScreenLine> lines{TitleLine(b, width), StateLine(b)};
  const auto blank = [&] {
    if (blanks)
      lines.emplace_back();
  };
  blank();
  // On 24 rows with 20 devices there are no blanks and room is 24 - 7 = 17; 3 are held for
  // findings, so the devices get 14.
  const std::vector<ScreenLine> devices =
      DeviceLines(b, width, std::max<std::size_t>(1, room - std::min(room, least)));
  lines.insert(lines.end(), devices.begin(), devices.end());
  blank();
  lines.insert(lines.end(), bus.begin(), bus.end());
  blank();
  lines.push_back({"findings"});
  // The devices' header is already among the fixed lines, hence the 1 taken off. Rows the devices
  // did not use pass to the findings here.
  const std::size_t findingRoom = room - std::min(room, devices.size() - 1);
  if (findings.size() > findingRoom && findingRoom > 0) {
    // The notice takes a row itself: 6 lines in a room of 3 keep 2 and report 4 more. The check
    // for a room above 0 keeps the subtraction from wrapping.
    const std::size_t left = findings.size() - (findingRoom - 1);
    findings.resize(findingRoom - 1);
    findings.push_back({fmt::format("  ... {} more line{}", left, left == 1 ? "" : "s")});
  }
  for (std::size_t i = 0; i < findings.size() && i < findingRoom; ++i)
    lines.push_back(findings[i]);

  // The devices get a row even when there is no room, so a very short screen can overflow; it
  // loses lines from the bottom, and the title and state go last.
  if (lines.size() > size.rows)
    lines.resize(size.rows);
  for (ScreenLine& line : lines) {
    line.text = FitColumns(line.text, width);
    // On a line of blanks the search gives npos, and npos + 1 is 0, so the whole text is erased.
    line.text.erase(line.text.find_last_not_of(' ') + 1);
  }
  return lines;
}

}  // namespace report
