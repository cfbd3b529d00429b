/*
 * Turns a Summary into JSON text. SummaryJson builds the lists of commands, devices, spans and
 * bursts with a helper for each kind of element, then places them in the one object it prints. The
 * ordered_json type keeps keys as they were inserted, so the order in the code is the order in the
 * output.
 */
#include "report/output/json_output.h"

#include <nlohmann/json.hpp>

#include "report/output/figure_text.h"

namespace report {

namespace {

using Json = nlohmann::ordered_json;

// Both arms are wrapped in Json so that a missing time becomes a JSON null and not a string.
Json TimeOrNull(const std::optional<LogTime>& t) {
  return t ? Json(IsoText(*t)) : Json(nullptr);
}

// The caller names the count: "polls" for a device's outage, "lines" for a burst of read errors.
Json RunJson(const EventRun& run, const char* countName) {
  return Json{{"from", IsoText(run.from)}, {"to", IsoText(run.to)}, {countName, run.count}};
}

// A span with no end in the log gets null for both its end and its seconds, so that a script does
// not take it for one of a known length.
Json SpanJson(const Span& span, const char* startName, const char* endName) {
  return Json{{startName, IsoText(span.start)},
              {endName, TimeOrNull(span.end)},
              {"seconds", span.end ? Json(span.seconds) : Json(nullptr)}};
}

// Goes through the table of names, so a cause with a count of 0 still has its key.
Json CausesJson(const BadCrcCauseCounts& causes) {
  Json json = Json::object();
  for (const BadCrcCauseName& name : kBadCrcCauseNames)
    json[std::string(name.key)] = causes[name.cause];
  return json;
}

Json CommandJson(const CommandStats& c) {
  // The outcomes are written by their jsonPlace, which need not follow the table's order. Each
  // needs a place of its own below kPollOutcomes; one at or beyond that would be left out.
  Json json{{"command", CommandText(c.address, c.function)}, {"polls", c.polls}};
  for (std::size_t place = 0; place < kPollOutcomes; ++place)
    for (const PollOutcomeName& name : kPollOutcomeNames)
      if (name.jsonPlace == place)
        json[std::string(name.key)] = c.Count(name.outcome);
  json["bad_crc"] = c.badCrc;
  json["exceptions"] = c.exceptions;
  json["echoes"] = c.echoes;
  json["bad_crc_causes"] = CausesJson(c.badCrcCauses);
  return json;
}

Json DeviceJson(const DeviceStats& d) {
  Json outages = Json::array();
  for (const EventRun& run : d.outages)
    outages.push_back(RunJson(run, "polls"));
  return Json{{"address", d.address},
              {"polls", d.polls},
              {"answered", d.answered},
              {"outages", std::move(outages)}};
}

}  // namespace

std::string SummaryJson(const Summary& s) {
  Json commands = Json::array();
  // Summed while the commands are listed, for the causes over the whole log further down.
  BadCrcCauseCounts causes;
  for (const auto& [key, stats] : s.commands) {
    commands.push_back(CommandJson(stats));
    causes.Add(stats.badCrcCauses);
  }
  Json devices = Json::array();
  for (const auto& [address, stats] : s.devices)
    devices.push_back(DeviceJson(stats));
  Json conflicts = Json::array();
  for (const Span& span : s.conflicts)
    conflicts.push_back(SpanJson(span, "start", "end"));
  Json away = Json::array();
  for (const Span& span : s.portAway)
    away.push_back(SpanJson(span, "from", "to"));
  Json bursts = Json::array();
  for (const EventRun& run : s.readErrorBursts)
    bursts.push_back(RunJson(run, "lines"));

  // The braces make an object because each element is a pair that begins with a string; an element
  // of another shape would turn the whole into an array.
  const Json json{
      {"lines", s.lines},
      {"other_lines", s.otherLines},
      {"first", TimeOrNull(s.first)},
      {"last", TimeOrNull(s.last)},
      {"starts", s.starts},
      {"reattaches", s.reattaches},
      {"polls", s.polls},
      {"send_errors", s.sendErrors},
      {"commands", std::move(commands)},
      {"devices", std::move(devices)},
      {"conflicts", std::move(conflicts)},
      {"conflict_seconds", s.conflictSeconds},
      {"listening", {{"reads", s.reads}, {"bytes", s.readBytes}, {"foreign", s.foreignReads}}},
      {"read_errors", {{"lines", s.readErrorLines}, {"bursts", std::move(bursts)}}},
      // Beyond the fixed names: what the page and the findings also use.
      {"port_away", std::move(away)},
      {"late_replies", s.lateReplies},
      {"pieced_replies", s.piecedReplies},
      {"unmatched_replies", s.unmatchedReplies},
      {"bad_crc_causes", CausesJson(causes)},
      {"clock_steps_back", s.clockStepsBack},
      {"bad_stamps", s.badStamps},
      {"unknown_commands", s.unknownCommands},
  };
  // The 2 is the indent. dump throws if a string is not valid UTF-8.
  return json.dump(2) + "\n";
}

}  // namespace report
