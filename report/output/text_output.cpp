/*
 * Builds the console summary as one string. The line about the log comes first, the figures follow
 * only if the log has a first time, and the findings end the text in either case.
 */
#include "report/output/text_output.h"

#include <fmt/format.h>

#include "report/output/figure_text.h"
#include "report/output/findings.h"

namespace report {

namespace {

// Where `first` is set, `last`, `earliest` and `latest` are read without a check, so they must be
// set with it. The length comes from `earliest` and `latest`, so it can differ from the gap
// between the two times shown.
std::string SpanLine(const Summary& s) {
  if (!s.first)
    return fmt::format("log: {} lines, none of them from quorl\n", Thousands(s.lines));
  return fmt::format("log: {} to {} ({}), {} lines, {} not from quorl\n", IsoText(*s.first),
                     IsoText(*s.last), DurationText(*s.latest - *s.earliest), Thousands(s.lines),
                     Thousands(s.otherLines));
}

// The percentage is of the polls that SentPolls counts, not of `d.polls`.
std::string DeviceLine(const Summary& s, const DeviceStats& d) {
  const std::int64_t sent = SentPolls(s, d.address);
  return fmt::format("device {}: {} polls sent, {} answered ({}), {} outage{}\n", d.address,
                     Thousands(sent), Thousands(d.answered), Percent(d.answered, sent),
                     d.outagesInAll, d.outagesInAll == 1 ? "" : "s");
}

// "replies: 9 full, 1 short, 2 none, 0 polls not sent"
std::string RepliesLine(const Summary& s) {
  OutcomeCounts replies;
  for (const auto& [key, c] : s.commands)
    replies.Add(c.outcomes);
  // Each entry but the first has a comma before it. The first is known by its address, so `name`
  // must stay a reference into the table and not a copy.
  std::string line = "replies:";
  for (const PollOutcomeName& name : kPollOutcomeNames)
    line += fmt::format("{} {} {}", &name == kPollOutcomeNames ? "" : ",",
                        Thousands(replies[name.outcome]), name.textWords);
  return line + "\n";
}

}  // namespace

std::string SummaryText(const Summary& s) {
  std::string out = SpanLine(s);
  if (s.first) {
    out += fmt::format("starts: {}; port lost: {}, back: {}\n", s.starts, s.portLossesInAll,
                       s.reattaches);
    out += fmt::format("polls: {} written, {} failed to write\n", Thousands(s.polls),
                       Thousands(s.sendErrors));
    for (const auto& [address, device] : s.devices)
      out += DeviceLine(s, device);
    out += RepliesLine(s);
    out += fmt::format("conflicts: {}, {} in all\n", s.conflictsInAll,
                       DurationText(s.conflictSeconds));
    out += fmt::format("listening: {} reads, {} bytes, {} began with a poll command\n",
                       Thousands(s.reads), Thousands(s.readBytes), Thousands(s.foreignReads));
    out += fmt::format("read errors: {} lines in {} bursts\n", Thousands(s.readErrorLines),
                       s.readErrorBurstsInAll);
  }
  // Outside the block above, so Findings must also cope with a summary that has no first time.
  for (const std::string& finding : Findings(s))
    out += "* " + finding + "\n";
  return out;
}

}  // namespace report
