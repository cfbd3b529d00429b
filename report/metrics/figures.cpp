#include "report/metrics/figures.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "report/output/figure_text.h"
#include "report/summary/command_set.h"
#include "support/local_time.h"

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

MetricFamily Family(const char* name, MetricType type, const char* help) {
  return MetricFamily{name, type, help, {}};
}

double Figure(std::int64_t n) {
  return static_cast<double>(n);
}

// The commands to write: quorl's table, each with its counts (zero when it
// has none yet). A command outside it is counted apart (unknownCommands), so
// the table alone says how many series there are.
std::vector<CommandStats> EveryCommand(const Summary& s) {
  std::vector<CommandStats> commands;
  for (const auto& [address, function] : QuorlCommands().Commands()) {
    const auto found = s.commands.find(static_cast<std::uint16_t>(address << 8 | function));
    CommandStats c = found == s.commands.end() ? CommandStats{} : found->second;
    c.address = address;
    c.function = function;
    commands.push_back(c);
  }
  return commands;
}

// The devices of the table's commands.
std::set<std::uint8_t> EveryDevice(const std::vector<CommandStats>& commands) {
  std::set<std::uint8_t> devices;
  for (const CommandStats& c : commands)
    devices.insert(c.address);
  return devices;
}

class Writer {
 public:
  explicit Writer(std::string bus) : bus_(std::move(bus)) {}

  Labels Bus() const { return {{"bus", bus_}}; }
  Labels Device(std::uint8_t address) const {
    return {{"bus", bus_}, {"device", std::to_string(address)}};
  }
  Labels Command(const CommandStats& c) const {
    Labels labels = Device(c.address);
    labels.push_back({"command", CommandText(c.address, c.function)});
    return labels;
  }
  static Labels With(Labels labels, const char* name, std::string_view value) {
    labels.push_back({name, std::string(value)});
    return labels;
  }

  void Add(const char* name, MetricType type, const char* help, std::int64_t value) {
    MetricFamily family = Family(name, type, help);
    family.series.push_back({Bus(), Figure(value)});
    families_.push_back(std::move(family));
  }
  MetricFamily& Start(const char* name, MetricType type, const char* help) {
    families_.push_back(Family(name, type, help));
    return families_.back();
  }

  std::vector<MetricFamily> Take() { return std::move(families_); }

 private:
  std::string bus_;
  std::vector<MetricFamily> families_;
};

void AddCommandFamilies(Writer& w, const std::vector<CommandStats>& commands) {
  MetricFamily& polls = w.Start("quorl_polls_total", MetricType::kCounter,
                                "Polls by how they ended: a full reply, a short one, none, or "
                                "not sent.");
  for (const CommandStats& c : commands)
    for (const PollOutcomeName& name : kPollOutcomeNames)
      polls.series.push_back(
          {Writer::With(w.Command(c), "outcome", name.key), Figure(c.Count(name.outcome))});

  MetricFamily& badCrc = w.Start("quorl_replies_bad_crc_total", MetricType::kCounter,
                                 "Replies failing their checksum, by the likely cause.");
  for (const CommandStats& c : commands)
    for (const BadCrcCauseName& name : kBadCrcCauseNames)
      badCrc.series.push_back(
          {Writer::With(w.Command(c), "cause", name.key), Figure(c.badCrcCauses[name.cause])});

  MetricFamily& exceptions = w.Start("quorl_replies_exception_total", MetricType::kCounter,
                                     "Replies with the exception bit of the function code set.");
  for (const CommandStats& c : commands)
    exceptions.series.push_back({w.Command(c), Figure(c.exceptions)});

  MetricFamily& echoes =
      w.Start("quorl_replies_echo_total", MetricType::kCounter,
              "Replies that begin with the poll itself: an adapter that echoes.");
  for (const CommandStats& c : commands)
    echoes.series.push_back({w.Command(c), Figure(c.echoes)});
}

}  // namespace

std::int64_t MetricFigures::NeverBack(std::optional<std::int64_t>& kept, LogTime t) {
  const std::chrono::sys_seconds civil{std::chrono::seconds(t)};
  const std::int64_t instant = support::InstantOfLocal(civil).time_since_epoch().count();
  kept = std::max(kept.value_or(instant), instant);
  return *kept;
}

std::vector<MetricFamily> MetricFigures::Families(const Summary& s) {
  Writer w(bus_);
  const std::vector<CommandStats> commands = EveryCommand(s);
  const std::set<std::uint8_t> devices = EveryDevice(commands);

  MetricFamily& lines =
      w.Start("quorl_log_lines_total", MetricType::kCounter, "Log lines read, quorl's and others.");
  lines.series.push_back({Writer::With(w.Bus(), "kind", "quorl"), Figure(s.lines - s.otherLines)});
  lines.series.push_back({Writer::With(w.Bus(), "kind", "other"), Figure(s.otherLines)});
  w.Add("quorl_bad_stamps_total", MetricType::kCounter,
        "Lines stamped more than a day ahead of the lines around them, counted at the time of "
        "the line before.",
        s.badStamps);
  w.Add("quorl_unknown_commands_total", MetricType::kCounter,
        "Lines naming a command that is not one of quorl's: damaged or foreign, counted only here.",
        s.unknownCommands);
  w.Add("quorl_starts_total", MetricType::kCounter, "Times quorl started.", s.starts);
  w.Add("quorl_port_lost_total", MetricType::kCounter, "Times the port was lost.", PortLosses(s));
  w.Add("quorl_port_back_total", MetricType::kCounter, "Times the port came back.", s.reattaches);
  w.Add("quorl_port_away", MetricType::kGauge, "1 while the port is away, else 0.",
        s.portAwaySince ? 1 : 0);
  AddCommandFamilies(w, commands);
  w.Add("quorl_send_errors_total", MetricType::kCounter, "Polls that could not be written.",
        s.sendErrors);

  MetricFamily& lastAnswer =
      w.Start("quorl_device_last_answer_timestamp_seconds", MetricType::kGauge,
              "When the device last answered, in Unix seconds; absent until it has.");
  for (const std::uint8_t address : devices) {
    const auto found = s.devices.find(address);
    if (found != s.devices.end() && found->second.lastAnswer)
      lastAnswer.series.push_back(
          {w.Device(address), Figure(NeverBack(lastAnswer_[address], *found->second.lastAnswer))});
  }
  MetricFamily& unanswered = w.Start("quorl_device_unanswered_polls", MetricType::kGauge,
                                     "Polls sent in a row that the device has not answered, now.");
  for (const std::uint8_t address : devices) {
    const auto found = s.devices.find(address);
    unanswered.series.push_back(
        {w.Device(address), Figure(found == s.devices.end() ? 0 : UnansweredNow(found->second))});
  }

  w.Add("quorl_conflict_active", MetricType::kGauge,
        "1 while another master is on the bus, else 0.", s.conflictSince ? 1 : 0);
  w.Add("quorl_conflicts_total", MetricType::kCounter, "Times another master was found.",
        ConflictsFound(s));
  w.Add("quorl_conflict_seconds_total", MetricType::kCounter,
        "Seconds of the conflicts that have ended.", s.conflictSeconds);
  w.Add("quorl_listening_bytes_total", MetricType::kCounter, "Bytes read while listening.",
        s.readBytes);
  w.Add("quorl_foreign_commands_total", MetricType::kCounter,
        "Listening reads that begin like one of quorl's commands: another master's polls.",
        s.foreignReads);
  w.Add("quorl_read_errors_total", MetricType::kCounter, "Failed listening reads (Rf:E: lines).",
        s.readErrorLines);
  if (s.last) {
    w.Add("quorl_last_line_timestamp_seconds", MetricType::kGauge,
          "When quorl wrote its last line, in Unix seconds.", NeverBack(lastLine_, *s.last));
  }
  return w.Take();
}

}  // namespace report
