/*
 * Builds the whole report as one HTML string, with its style and script inside, so the page needs
 * no other file. HtmlPage writes the head, then calls one function per section, and each appends
 * to the same string through a copied iterator. The sections read the summary and share no other
 * state, so their order is only the order on the page. The lists go through Table, which limits
 * the rows and handles empty lists, and Cells, which escapes the values.
 */
#include "report/output/html_page.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "report/output/figure_text.h"
#include "report/output/findings.h"
#include "report/output/html_escape.h"
#include "report/output/html_marks.h"
#include "report/output/html_timeline.h"
#include "report/output/timeline_view.h"

namespace report {

namespace {

// Long lists stop here, with a line that says how many more there are.
constexpr std::size_t kMaxRows = 500;

using Out = std::back_insert_iterator<std::string>;

// The id and class names here are a contract with the sections below, the timeline's drawing and
// the script: a name changed in one place loses its style or its hover text. The colours of the
// marks are not here; HtmlPage adds them from kAllMarks.
constexpr std::string_view kStyle = R"(
body{font:14px/1.45 system-ui,sans-serif;margin:1.5em auto;max-width:1250px;padding:0 1em;color:#1d2330}
h1{font-size:1.5em;margin:.2em 0}h2{font-size:1.15em;margin:1.4em 0 .4em;border-bottom:1px solid #ccd}
table{border-collapse:collapse;margin:.3em 0}td,th{padding:.15em .7em;border-bottom:1px solid #e3e6ee;text-align:right}
th{background:#f2f4f8}td:first-child,th:first-child{text-align:left}
.figures{display:flex;flex-wrap:wrap;gap:.5em 1.6em;margin:.6em 0}.figures b{font-size:1.2em}
#findings li{margin:.2em 0}.muted{color:#667}
#timeline-svg{width:100%;height:auto;border:1px solid #dde;background:#fcfcfe}
#timeline-svg rect:hover,#timeline-svg g:hover rect{opacity:.6}
.start{stroke:#1d2330;stroke-width:1.5;stroke-dasharray:3 2}
text.lane{font-size:12px;fill:#334}text.axis{font-size:11px;fill:#667}
.legend span{display:inline-block;width:.9em;height:.9em;margin:0 .3em 0 1em;vertical-align:-.1em}
#hover-info{min-height:1.4em;white-space:pre-line;color:#334}
)";

// Shows the title of the mark under the pointer below the timeline as well.
constexpr std::string_view kScript = R"(
(function(){
  var svg=document.getElementById('timeline-svg'),info=document.getElementById('hover-info');
  if(svg&&info){svg.addEventListener('mouseover',function(e){
    var t=e.target.closest('g,rect,line');var title=t&&t.querySelector('title');
    info.textContent=title?title.textContent:'';});}
  document.body.setAttribute('data-ready','1');
})();
)";

void Figures(Out out, const Summary& s) {
  out = fmt::format_to(out, R"(<div class="figures">)");
  // The iterator that format_to returns can be dropped: a back_insert_iterator holds only a
  // pointer to its string, so each copy appends at the string's current end.
  const auto figure = [&](std::string_view label, const std::string& value) {
    fmt::format_to(out, "<div>{} <b>{}</b></div>", HtmlEscape(label), HtmlEscape(value));
  };
  figure("lines", Thousands(s.lines));
  figure("not from quorl", Thousands(s.otherLines));
  figure("starts", Thousands(s.starts));
  figure("port lost", Thousands(s.portLossesInAll));
  figure("port back", Thousands(s.reattaches));
  figure("polls written", Thousands(s.polls));
  figure("polls not written", Thousands(s.sendErrors));
  figure("conflicts", Thousands(s.conflictsInAll));
  figure("conflict time", DurationText(s.conflictSeconds));
  figure("listening bytes", Thousands(s.readBytes));
  figure("failed reads", Thousands(s.readErrorLines));
  out = fmt::format_to(out, "</div>");
}

void FindingsList(Out out, const Summary& s) {
  const std::vector<std::string> findings = Findings(s);
  out = fmt::format_to(out, R"(<section id="findings"><h2>Findings</h2>)");
  // Relies on Findings giving an empty list only when nothing stands out; an input without quorl
  // lines does not come here, since it yields a sentence of its own.
  if (findings.empty())
    out = fmt::format_to(out, "<p>Nothing stands out: every device answered throughout.</p>");
  out = fmt::format_to(out, "<ul>");
  // Escaped here because the findings are plain text, with no markup of their own.
  for (const std::string& finding : findings)
    fmt::format_to(out, "<li>{}</li>", HtmlEscape(finding));
  out = fmt::format_to(out, "</ul></section>");
}

void TimelineSection(Out out, const Summary& s) {
  const TimelineView view = BuildTimelineView(s);
  out = fmt::format_to(out, R"(<section id="timeline"><h2>Timeline</h2>)");
  // Without columns there is no picture, so the hover line and the legend are left out too, and
  // the section is closed before the return. The script copes with the missing elements by testing
  // for them.
  if (view.columns.empty()) {
    out = fmt::format_to(out, "<p>No quorl log lines: nothing to draw.</p></section>");
    return;
  }
  fmt::format_to(out,
                 R"(<p class="muted">One column per {}; hover a mark for its time and figures. )"
                 R"(Dashed lines: quorl started.</p>)",
                 DurationText(view.columnSeconds));
  // The drawing is markup already, so it goes in unescaped. It is passed as an argument, not as
  // the format, so braces in it would do no harm.
  out = fmt::format_to(out, "{}", TimelineSvg(view));
  out = fmt::format_to(out, R"(<div id="hover-info"></div><p class="legend">)");
  // A mark with an empty legend text, such as kReadErrorMark, still gets its colour in the style
  // but has no entry here.
  for (const PageMark& mark : kAllMarks)
    if (!mark.legend.empty())
      fmt::format_to(out, R"(<span style="background:{}"></span>{})", mark.colour, mark.legend);
  out = fmt::format_to(out, "</p></section>");
}

// A table with a header row; `row` writes the cells of one item.
template <class Items, class Row>
void Table(Out out, std::string_view id, std::string_view title, std::string_view header,
           const Items& items, std::string_view empty, Row row) {
  // The id, title, header and empty text go into the page as they are, so callers must pass markup
  // or text that needs no escaping. Values taken from the log belong in the cells.
  fmt::format_to(out, R"(<section id="{}"><h2>{}</h2>)", id, title);
  if (items.empty()) {
    fmt::format_to(out, "<p>{}</p></section>", empty);
    return;
  }
  fmt::format_to(out, "<table><tr>{}</tr>", header);
  std::size_t shown = 0;
  for (const auto& item : items) {
    // Compares before it counts, so exactly kMaxRows rows are written: the 501st item finds shown
    // at 500 and ends the loop.
    if (shown++ == kMaxRows)
      break;
    out = fmt::format_to(out, "<tr>");
    row(item);
    out = fmt::format_to(out, "</tr>");
  }
  out = fmt::format_to(out, "</table>");
  // Says how much was cut: with 503 items, 500 are shown and the line reads "and 3 more". A list
  // of exactly 500 gets no such line.
  if (items.size() > kMaxRows)
    fmt::format_to(out, R"(<p class="muted">and {} more (the JSON summary lists all).</p>)",
                   Thousands(static_cast<std::int64_t>(items.size() - kMaxRows)));
  out = fmt::format_to(out, "</section>");
}

// A span still open when the log stops has no end time, and the words say so in place of a made-up
// one.
std::string SpanEnd(const Span& span) {
  return span.end ? IsoText(*span.end) : std::string("(no end in the log)");
}

// An open span gets a dash, because its seconds would not be a full duration. The test is the same
// as in SpanEnd, so the two columns always agree.
std::string SpanLength(const Span& span) {
  return span.end ? DurationText(span.seconds) : "-";
}

// The one place where table values are escaped; a row written without it would have to escape its
// own.
void Cells(Out out, const std::vector<std::string>& cells) {
  for (const std::string& cell : cells)
    fmt::format_to(out, "<td>{}</td>", HtmlEscape(cell));
}

void EventsTable(Out out, const Summary& s) {
  struct Event {
    LogTime time;
    std::string what;
  };
  // Starts and port losses are kept in separate lists, so they are merged here and sorted
  // afterwards.
  std::vector<Event> events;
  for (const LogTime t : s.startTimes)
    events.push_back({t, "quorl started"});
  for (const Span& away : s.portAway) {
    events.push_back({away.start, "port lost"});
    // A port that did not come back gives only the "port lost" row.
    if (away.end)
      events.push_back({*away.end, fmt::format("port back after {}", DurationText(away.seconds))});
  }
  // Stable, so that events of the same time keep the order they were added in: a port lost and
  // back within one second still shows the loss first.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.time < b.time; });
  Table(out, "events", "Starts and the port", "<th>time</th><th>event</th>", events,
        "No start and no port lost in the log.", [&](const Event& e) {
          Cells(out, {IsoText(e.time), e.what});
        });
}

// A command's polls by outcome, and its bad replies by cause, a column each.
std::string CommandsHeader() {
  // Must name the same columns in the same order as CommandCells fills them. Both take the
  // outcomes and causes from the shared tables, so a new outcome or cause widens the two together;
  // a fixed column has to be added in both by hand.
  std::string header = "<th>command</th><th>polls</th>";
  for (const PollOutcomeName& name : kPollOutcomeNames)
    header += fmt::format("<th>{}</th>", name.words);
  header += "<th>answer rate</th><th>bad CRC</th>";
  for (const BadCrcCauseName& name : kBadCrcCauseNames)
    header += fmt::format("<th>{}</th>", name.key);
  return header + "<th>error answers</th><th>echoes</th>";
}

std::vector<std::string> CommandCells(const CommandStats& c) {
  std::vector<std::string> cells{CommandText(c.address, c.function), Thousands(c.polls)};
  for (const std::int64_t n : c.outcomes)
    cells.push_back(Thousands(n));
  // The rate leaves out polls that were not sent, so it can be higher than answered polls over the
  // polls column. With nothing sent, Percent gives a dash.
  cells.push_back(Percent(Answered(c.outcomes), Sent(c.outcomes)));
  cells.push_back(Thousands(c.badCrc));
  for (const std::int64_t n : c.badCrcCauses)
    cells.push_back(Thousands(n));
  cells.push_back(Thousands(c.exceptions));
  cells.push_back(Thousands(c.echoes));
  return cells;
}

void CommandsTable(Out out, const Summary& s) {
  std::vector<CommandStats> commands;
  // Copied out of the map into a plain list, because Table hands each item to the row function as
  // it is, and a map's item would be a key with its value. The map's order is kept.
  for (const auto& [key, c] : s.commands)
    commands.push_back(c);
  Table(out, "commands", "Per command", CommandsHeader(), commands, "No poll in the log.",
        [&](const CommandStats& c) { Cells(out, CommandCells(c)); });
}

void DevicesTable(Out out, const Summary& s) {
  std::vector<DeviceStats> devices;
  // The outages of all devices go into one list, each with its address, since a run does not name
  // its device. They are grouped by device, not sorted by time across devices.
  std::vector<std::pair<std::uint8_t, EventRun>> outages;
  for (const auto& [address, d] : s.devices) {
    devices.push_back(d);
    for (const EventRun& run : d.outages)
      outages.emplace_back(address, run);
  }
  Table(out, "devices", "Per device",
        "<th>device</th><th>polls</th><th>sent</th><th>answered</th><th>answer rate</th>"
        "<th>outages</th>",
        devices, "No poll in the log.", [&](const DeviceStats& d) {
          // Sent polls are not taken from the device's own record but worked out from the summary,
          // by the same SentPolls that the findings use, so the table and the sentences agree.
          const std::int64_t sent = SentPolls(s, d.address);
          Cells(out, {std::to_string(d.address), Thousands(d.polls), Thousands(sent),
                      Thousands(d.answered), Percent(d.answered, sent), Thousands(d.outagesInAll)});
        });
  // The limit is printed from kOutagePolls in both the title and the empty text, so the words
  // follow the constant. This list can be shorter than the outages column above, which comes from
  // outagesInAll.
  Table(out, "outages",
        fmt::format("Outages ({} or more polls in a row with no reply)", kOutagePolls),
        "<th>device</th><th>from</th><th>to</th><th>polls</th>", outages,
        fmt::format("No device missed {} polls in a row.", kOutagePolls), [&](const auto& o) {
          Cells(out, {std::to_string(o.first), IsoText(o.second.from), IsoText(o.second.to),
                      Thousands(o.second.count)});
        });
}

void ConflictsTable(Out out, const Summary& s) {
  Table(out, "conflicts", "Conflicts (another master on the bus)",
        "<th>start</th><th>end</th><th>duration</th>", s.conflicts, "No conflict in the log.",
        [&](const Span& c) {
          Cells(out, {IsoText(c.start), SpanEnd(c), SpanLength(c)});
        });
}

void ReadErrorsTable(Out out, const Summary& s) {
  Table(out, "read-errors", "Bursts of failed reads", "<th>from</th><th>to</th><th>lines</th>",
        s.readErrorBursts, "No listening read failed.", [&](const EventRun& b) {
          Cells(out, {IsoText(b.from), IsoText(b.to), Thousands(b.count)});
        });
}

}  // namespace

std::string HtmlPage(const Summary& s) {
  std::string page;
  Out out(page);
  // The style is an argument because its braces would be read as format fields in the format
  // string itself; the script at the end is passed the same way.
  fmt::format_to(out,
                 "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                 "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                 "<title>quorl log report</title><style>{}",
                 kStyle);
  // One rule per mark, inside the style element that is still open. Doubled braces print single
  // ones, so a mark gives .conflict{fill:#8a4fd0}.
  for (const PageMark& mark : kAllMarks)
    fmt::format_to(out, ".{}{{fill:{}}}", mark.cls, mark.colour);
  fmt::format_to(out, "\n</style></head><body><h1>quorl log report</h1>");
  // The first time stands for all four: last, latest and earliest are read without a test and must
  // be set with it. The length is taken from the earliest to the latest time, which need not be
  // the two times printed.
  if (s.first)
    fmt::format_to(out, R"(<p id="span">From <b>{}</b> to <b>{}</b> ({}).</p>)", IsoText(*s.first),
                   IsoText(*s.last), DurationText(*s.latest - *s.earliest));
  Figures(out, s);
  FindingsList(out, s);
  TimelineSection(out, s);
  EventsTable(out, s);
  DevicesTable(out, s);
  CommandsTable(out, s);
  ConflictsTable(out, s);
  ReadErrorsTable(out, s);
  // Comes after the sections because the script looks up the timeline's elements as soon as it
  // runs.
  fmt::format_to(out, "<script>{}</script></body></html>\n", kScript);
  return page;
}

}  // namespace report
