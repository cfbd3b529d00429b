/*
 * Turns a summary into the metric families that the follower serves. Writer lays out every family
 * in the table's order, and Families then fills in the series, with commands and devices taken
 * from quorl's table and not from what the log happened to show. Most figures are copied afresh on
 * each call; the times of the last answers and of the last line are kept between calls, so that
 * they never go back.
 */
#include "report/metrics/figures.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "report/metrics/families.h"
#include "report/output/figure_text.h"
#include "report/summary/command_set.h"

namespace report {

namespace {

using Labels = std::vector<MetricLabel>;

// A follower's summary lists the latest events only; these count them all.
std::int64_t ConflictsFound(const Summary& s) {
  return s.conflictsInAll;
}
std::int64_t PortLosses(const Summary& s) {
  return s.portLossesInAll;
}
// Polls in a row without an answer, now, from the first.
std::int64_t UnansweredNow(const DeviceStats& d) {
  return d.unansweredInRow;
}

// A double holds whole numbers exactly up to 2^53, far beyond seconds since 1970.
double Figure(std::int64_t n) {
  return static_cast<double>(n);
}

// The commands to write: quorl's table, each with its counts (zero when it
// has none yet). A command outside it is counted apart (unknownCommands), so
// the table alone says how many series there are.
std::vector<CommandStats> EveryCommand(const Summary& s) {
  std::vector<CommandStats> commands;
  for (const auto& [address, function] : QuorlCommands().Commands()) {
    const auto found = s.commands.find(CommandKey(address, function));
    // A copy, so the summary stays as it is. A command not seen yet starts from empty stats, which
    // is why address and function are set below.
    CommandStats c = found == s.commands.end() ? CommandStats{} : found->second;
    c.address = address;
    c.function = function;
    commands.push_back(c);
  }
  return commands;
}

// The devices of the table's commands.
std::set<std::uint8_t> EveryDevice(const std::vector<CommandStats>& commands) {
  // Several commands may share an address; the set leaves one entry for each device, in ascending
  // order.
  std::set<std::uint8_t> devices;
  for (const CommandStats& c : commands)
    devices.insert(c.address);
  return devices;
}

// The families in the order of kMetricFamilies, each given its series.
class Writer {
 public:
  // Creates every family up front, even those that end up without series. The list doesn't grow
  // afterwards, so references from Series stay valid until Take.
  explicit Writer(std::string bus) : bus_(std::move(bus)) {
    for (const FamilyRow& row : kMetricFamilies)
      families_.push_back(MetricFamily{std::string(row.name), row.type, std::string(row.help), {}});
  }

  Labels Bus() const { return {{"bus", bus_}}; }
  // The device is written in decimal but the command in hex: address 0x10 with function 0x03 gives
  // "16" and "1003".
  Labels Device(std::uint8_t address) const {
    return {{"bus", bus_}, {"device", std::to_string(address)}};
  }
  Labels Command(const CommandStats& c) const {
    Labels labels = Device(c.address);
    labels.push_back({"command", CommandText(c.address, c.function)});
    return labels;
  }
  // Takes the labels by value and returns them extended, so one base set can serve many series.
  // Labels are added in the order the family's row lists them.
  static Labels With(Labels labels, const char* name, std::string_view value) {
    labels.push_back({name, std::string(value)});
    return labels;
  }

  // The one series of a family labelled with the bus alone.
  void Add(Family family, std::int64_t value) { Series(family).push_back({Bus(), Figure(value)}); }
  std::vector<MetricSeries>& Series(Family family) {
    // The enum value is the index, which holds because families.h asserts that each row is in its
    // place.
    return families_[static_cast<std::size_t>(family)].series;
  }

  // Moves the list out, so the writer must not be used afterwards.
  std::vector<MetricFamily> Take() { return std::move(families_); }

 private:
  std::string bus_;
  std::vector<MetricFamily> families_;
};

void AddCommandFamilies(Writer& w, const std::vector<CommandStats>& commands) {
  // One series for every pair of command and outcome, zeros included, so a series exists before
  // its first event and its first increase can be seen.
  std::vector<MetricSeries>& polls = w.Series(Family::kPolls);
  for (const CommandStats& c : commands)
    for (const PollOutcomeName& name : kPollOutcomeNames)
      polls.push_back(
          {Writer::With(w.Command(c), "outcome", name.key), Figure(c.Count(name.outcome))});

  std::vector<MetricSeries>& badCrc = w.Series(Family::kRepliesBadCrc);
  for (const CommandStats& c : commands)
    for (const BadCrcCauseName& name : kBadCrcCauseNames)
      badCrc.push_back(
          {Writer::With(w.Command(c), "cause", name.key), Figure(c.badCrcCauses[name.cause])});

  for (const CommandStats& c : commands) {
    w.Series(Family::kRepliesException).push_back({w.Command(c), Figure(c.exceptions)});
    w.Series(Family::kRepliesEcho).push_back({w.Command(c), Figure(c.echoes)});
  }
}

}  // namespace

// Keeps the later of the stored and the new instant: with 1000 stored, 940 still returns 1000 and
// 1060 replaces it. An empty store takes the first value.
std::int64_t MetricFigures::NeverBack(std::optional<std::int64_t>& kept, LogTime t) const {
  // Holds the clock time of the log in a type meant for UTC; it becomes a real instant only
  // through instantOf_.
  const std::chrono::sys_seconds civil{std::chrono::seconds(t)};
  const std::int64_t instant = instantOf_(civil).time_since_epoch().count();
  kept = std::max(kept.value_or(instant), instant);
  return *kept;
}

std::vector<MetricFamily> MetricFigures::Families(const Summary& s) {
  Writer w(bus_);
  const std::vector<CommandStats> commands = EveryCommand(s);
  const std::set<std::uint8_t> devices = EveryDevice(commands);

  std::vector<MetricSeries>& lines = w.Series(Family::kLogLines);
  // The two kinds add up to all lines: 100 lines with 30 others give 70 and 30.
  lines.push_back({Writer::With(w.Bus(), "kind", "quorl"), Figure(s.lines - s.otherLines)});
  lines.push_back({Writer::With(w.Bus(), "kind", "other"), Figure(s.otherLines)});
  w.Add(Family::kBadStamps, s.badStamps);
  w.Add(Family::kUnknownCommands, s.unknownCommands);
  w.Add(Family::kStarts, s.starts);
  w.Add(Family::kPortLost, PortLosses(s));
  w.Add(Family::kPortBack, s.reattaches);
  w.Add(Family::kPortAway, s.portAwaySince ? 1 : 0);
  AddCommandFamilies(w, commands);
  w.Add(Family::kSendErrors, s.sendErrors);

  for (const std::uint8_t address : devices) {
    const auto found = s.devices.find(address);
    // A device that has not answered gets no time at all, since a 0 would read as 1970. Its count
    // of unanswered polls is written either way.
    if (found != s.devices.end() && found->second.lastAnswer)
      w.Series(Family::kDeviceLastAnswer)
          .push_back({w.Device(address),
                      Figure(NeverBack(lastAnswer_[address], *found->second.lastAnswer))});
    w.Series(Family::kDeviceUnanswered)
        .push_back({w.Device(address),
                    Figure(found == s.devices.end() ? 0 : UnansweredNow(found->second))});
  }

  w.Add(Family::kConflictActive, s.conflictSince ? 1 : 0);
  w.Add(Family::kConflicts, ConflictsFound(s));
  w.Add(Family::kConflictSeconds, s.conflictSeconds);
  w.Add(Family::kListeningBytes, s.readBytes);
  w.Add(Family::kForeignCommands, s.foreignReads);
  w.Add(Family::kReadErrors, s.readErrorLines);
  // Without a last line the family stays empty, for the same reason.
  if (s.last)
    w.Add(Family::kLastLine, NeverBack(lastLine_, *s.last));
  return w.Take();
}

}  // namespace report
