/*
 * Formats the figures as one status line and passes updates on to several outputs. The combined
 * output is due when its earliest member is, and an update reaches only the members whose own time
 * has come. Write failures are kept, so the caller asks for them after updating.
 */
#include "report/follow/live_output.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "report/output/figure_text.h"
#include "report/summary/summary.h"
#include "support/errno_text.h"

namespace report {

std::string StatusLine(const Summary& s) {
  std::string line = s.last ? IsoText(*s.last) : "-";
  line += fmt::format(" lines {} polls {} answered", s.lines, s.polls);
  if (s.devices.empty())
    line += " -";
  for (const auto& [address, device] : s.devices)
    line += fmt::format(" {}:{}", address, Percent(device.answered, SentPolls(s, address)));
  line += fmt::format(" conflicts {} port-lost {} read-errors {}\n", s.conflictsInAll,
                      s.portLossesInAll, s.readErrorLines);
  return line;
}

void StatusLines::Update(const Summary& summary, Clock::time_point now) {
  // Moved on even when the line proves unchanged: a time left in the past would stay due and the
  // follower would not wait between reads.
  next_ = now + period_;
  std::string line = StatusLine(summary);
  if (line == written_)
    return;  // a quiet log does not fill a file with copies
  errno = 0;
  if (std::fputs(line.c_str(), out_) == EOF || std::fflush(out_) == EOF)
    writeError_ = support::Error(support::ErrnoText(errno));
  written_ = std::move(line);
}

LiveOutput::Clock::time_point LiveOutputs::NextUpdate() const {
  // With no outputs this stays at max, so nothing falls due.
  Clock::time_point next = Clock::time_point::max();
  for (const auto& output : outputs_)
    next = std::min(next, output->NextUpdate());
  return next;
}

void LiveOutputs::Update(const Summary& summary, Clock::time_point now) {
  for (const auto& output : outputs_)
    if (now >= output->NextUpdate())
      output->Update(summary, now);
}

void LiveOutputs::Attend() {
  for (const auto& output : outputs_)
    output->Attend();
}

void LiveOutputs::Finish(const Summary& summary) {
  for (const auto& output : outputs_)
    output->Finish(summary);
}

// The first error found, in the order the outputs were added.
support::Error LiveOutputs::WriteError() const {
  for (const auto& output : outputs_)
    if (support::Error error = output->WriteError())
      return error;
  return {};
}

}  // namespace report
