/*
 * Turns a summary's counts into sentences for a reader. Findings passes one list through four
 * groups in a fixed order, devices, replies, bus and log, and each group appends a sentence only
 * where its count calls for one. The groups share nothing but the summary and the list, so the
 * order of the calls is the order of the text. An input with no quorl line gets a single sentence
 * and skips the groups.
 */
#include "report/output/findings.h"

#include <chrono>
#include <map>

#include <fmt/format.h>

#include "quorl/fixread_table.h"
#include "report/output/figure_text.h"

namespace report {

namespace {

// The time quorl allows a reply, as the findings name it.
constexpr std::int64_t kReplyTimeoutMs =
    std::chrono::duration_cast<std::chrono::milliseconds>(quorl::txRecvTimeout).count();

// A share this large of short replies is a pattern, not a glitch.
constexpr double kRegularShare = 0.05;
// The share alone would call 1 short reply in 10 a pattern, so a count is asked for as well.
constexpr std::int64_t kRegularMinimum = 3;

// Both limits must be met: 3 of 50 is regular (3 against 2.5), 3 of 100 is not (3 against 5), and
// 2 of 10 fails the minimum although it is 20%. With `of` at 0 the minimum alone decides, so there
// is no division to guard.
bool IsRegular(std::int64_t some, std::int64_t of) {
  return some >= kRegularMinimum &&
         static_cast<double>(some) >= kRegularShare * static_cast<double>(of);
}

void DeviceFindings(const Summary& s, std::vector<std::string>* out) {
  for (const auto& [address, device] : s.devices) {
    const std::int64_t sent = SentPolls(s, address);
    // Counted over polls that were sent: a device whose polls never reached the port is not blamed
    // for its silence.
    if (sent > 0 && device.answered == 0) {
      out->push_back(fmt::format("Device {} never answered: {} polls sent, no reply to any.",
                                 address, Thousands(sent)));
      // A device that never answered is one long outage, so the outage sentence below would only
      // say the same again.
      continue;
    }
    // The number of outages comes from the full count and not from a list, and the longest one is
    // kept apart as an optional, which is tested before it is read.
    if (device.outagesInAll > 0 && device.longestOutage) {
      const EventRun& longest = *device.longestOutage;
      out->push_back(fmt::format(
          "Device {} stopped answering {} time{}; the longest silence: {} polls from {} to {}.",
          address, device.outagesInAll, device.outagesInAll == 1 ? "" : "s",
          Thousands(longest.count), IsoText(longest.from), IsoText(longest.to)));
    }
  }
}

// Per device, the replies that failed their checksum for one cause.
std::map<std::uint8_t, std::int64_t> BadRepliesByDevice(const Summary& s, BadCrcCause cause) {
  // Commands are keyed more finely than devices, so several commands of one device add up in one
  // entry. Devices with no such reply get no entry, which keeps them out of the text made from
  // this map; the map also puts the devices in ascending order.
  std::map<std::uint8_t, std::int64_t> byDevice;
  for (const auto& [key, c] : s.commands) {
    if (const std::int64_t n = c.badCrcCauses[cause]; n > 0)
      byDevice[c.address] += n;
  }
  return byDevice;
}

// " (device 2: 3, device 5: 1)"
std::string DevicesText(const std::map<std::uint8_t, std::int64_t>& byDevice) {
  // The still empty text marks the first entry, which opens the bracket; later ones get a comma.
  // The caller passes a map with at least one entry, as the closing bracket is added in any case.
  std::string text;
  for (const auto& [address, n] : byDevice)
    text += fmt::format("{}device {}: {}", text.empty() ? " (" : ", ", address, Thousands(n));
  return text + ")";
}

// Each cause of a failed checksum: when the replies failed, what that means
// and what to do about it, the likeliest to need doing first.
void BadCrcFindings(const Summary& s, std::int64_t full, std::vector<std::string>* out) {
  // Walks the places in order and looks for the cause that holds each one, so the table's rows can
  // stay in the order of their enum while the sentences follow findingPlace. A cause whose place
  // is not below kBadCrcCauses would not be reported at all.
  for (std::size_t place = 0; place < kBadCrcCauses; ++place)
    for (const BadCrcCauseName& name : kBadCrcCauseNames) {
      if (name.findingPlace != place)
        continue;
      const auto byDevice = BadRepliesByDevice(s, name.cause);
      std::int64_t count = 0;
      for (const auto& [address, n] : byDevice)
        count += n;
      // A cause with no replies is left out, so DevicesText gets a map that has entries.
      if (count > 0)
        out->push_back(fmt::format("{} of {} full replies fail their checksum (CRC) {}{}: {}.",
                                   Thousands(count), Thousands(full), name.when,
                                   DevicesText(byDevice), name.meaning));
    }
}

// One pass over the commands adds up the totals for the whole bus and reports short replies on the
// way, since those are judged per command. The sentences from the totals can only follow after the
// loop.
void ReplyFindings(const Summary& s, std::vector<std::string>* out) {
  std::int64_t echoes = 0, exceptions = 0, full = 0;
  for (const auto& [key, c] : s.commands) {
    echoes += c.echoes;
    exceptions += c.exceptions;
    full += c.Count(PollOutcome::kFull);
    const std::int64_t shortOnes = c.Count(PollOutcome::kShort);
    // Judged against the polls that were sent, silent ones included, while the sentence gives the
    // short replies as a part of the short and full ones. With 6 short, 54 full and 40 silent
    // polls, 6 is held against 5% of 100, and the text says 6 of 60.
    if (IsRegular(shortOnes, c.polls - c.Count(PollOutcome::kUnsent)))
      out->push_back(
          fmt::format("Device {} answers command {} short: {} of {} replies have fewer "
                      "bytes than asked.",
                      c.address, CommandText(c.address, c.function), Thousands(shortOnes),
                      Thousands(shortOnes + c.Count(PollOutcome::kFull))));
  }
  BadCrcFindings(s, full, out);
  if (echoes > 0)
    out->push_back(
        fmt::format("The adapter echoes: {} replies begin with the poll frame itself. "
                    "Switch off its echo (local echo, or RS-485 receive while sending).",
                    Thousands(echoes)));
  if (exceptions > 0)
    out->push_back(
        fmt::format("{} replies are a device's error answer (the function code with its "
                    "top bit set): the device refuses the command.",
                    Thousands(exceptions)));
  // Only the minimum count applies here, with no share: one or two pieced replies are passed over,
  // three are reported.
  if (s.piecedReplies >= kRegularMinimum)
    out->push_back(
        fmt::format("{} replies came in pieces: the rest of a short reply arrived as "
                    "listening traffic just after it.",
                    Thousands(s.piecedReplies)));
  // Reported from the first one, unlike the pieced replies.
  if (s.lateReplies > 0)
    out->push_back(
        fmt::format("{} replies came after their {} ms and were taken for another "
                    "master: a device or adapter that answers too slowly.",
                    Thousands(s.lateReplies), kReplyTimeoutMs));
}

void BusFindings(const Summary& s, std::vector<std::string>* out) {
  if (s.conflictsInAll > 0) {
    // Conflicts with no end are named apart because the log gives no length for them; at 0 the
    // bracket is left out.
    const std::int64_t open = s.conflictsWithoutEnd;
    out->push_back(fmt::format("Another master was on the bus {} time{}, {} in all{}.",
                               s.conflictsInAll, s.conflictsInAll == 1 ? "" : "s",
                               DurationText(s.conflictSeconds),
                               open ? fmt::format(" ({} with no end in the log)", open) : ""));
  }
  if (s.portLossesInAll > 0)
    out->push_back(fmt::format("The port was lost {} time{} and came back {} time{}.",
                               s.portLossesInAll, s.portLossesInAll == 1 ? "" : "s", s.reattaches,
                               s.reattaches == 1 ? "" : "s"));
  if (s.readErrorLines > 0)
    out->push_back(fmt::format("{} listening reads failed, in {} burst{}.",
                               Thousands(s.readErrorLines), s.readErrorBurstsInAll,
                               s.readErrorBurstsInAll == 1 ? "" : "s"));
  if (s.sendErrors > 0)
    out->push_back(
        fmt::format("{} polls could not be written to the port.", Thousands(s.sendErrors)));
  if (s.openErrors > 0)
    out->push_back(fmt::format("{} start{} failed: the port could not be opened or found.",
                               s.openErrors, s.openErrors == 1 ? "" : "s"));
}

void LogFindings(const Summary& s, std::vector<std::string>* out) {
  // The time of the largest step is read without a test, so a summary that counts a step back must
  // also set largestStepBackAt.
  if (s.clockStepsBack > 0)
    out->push_back(
        fmt::format("The log's clock went back {} time{} (the largest step {}, at {}); "
                    "durations count such steps as no time.",
                    s.clockStepsBack, s.clockStepsBack == 1 ? "" : "s",
                    DurationText(s.largestStepBack), IsoText(*s.largestStepBackAt)));
  // The singular and plural forms carry the verb with them: "1 line was stamped", "2 lines were
  // stamped".
  if (s.badStamps > 0)
    out->push_back(fmt::format(
        "{} line{} stamped more than a day ahead of the lines around {} (a clock wrong for a "
        "moment, or a damaged line): counted at the time of the line before.",
        Thousands(s.badStamps), s.badStamps == 1 ? " was" : "s were",
        s.badStamps == 1 ? "it" : "them"));
  if (s.unknownCommands > 0)
    out->push_back(fmt::format(
        "{} line{} a command that is not one of quorl's (a damaged line, or another program's): "
        "counted apart, not as polls.",
        Thousands(s.unknownCommands), s.unknownCommands == 1 ? " names" : "s name"));
  if (s.otherLines > 0)
    out->push_back(fmt::format("{} of {} lines are not quorl log lines and were skipped.",
                               Thousands(s.otherLines), Thousands(s.lines)));
}

}  // namespace

std::vector<std::string> Findings(const Summary& s) {
  std::vector<std::string> out;
  // With no first time there is no quorl line to judge. Returning here also keeps LogFindings from
  // reporting the skipped lines a second time.
  if (!s.first) {
    out.push_back(s.lines == 0 ? "The input is empty."
                               : "No line of the input is a quorl log line.");
    return out;
  }
  // Most serious first, as the header promises, so a new group has to be placed by its weight.
  DeviceFindings(s, &out);
  ReplyFindings(s, &out);
  BusFindings(s, &out);
  LogFindings(s, &out);
  return out;
}

}  // namespace report
