/*
 * Writes each line to the file of its day and carries on through failures. Write picks the day,
 * has BeginDay open that day's file when the day changes or no file is open, then appends. CleanUp
 * runs from Start and when a later day begins. Failed opens and appends both end in Lost, which
 * reports once per outage; the next append that succeeds reports the recovery.
 */
#include "service/day_log.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "support/utf8_path.h"

namespace service {

DayLog::DayLog(Settings settings, std::function<Day()> today, ServiceEvents& events)
    : settings_(std::move(settings)), today_(std::move(today)), events_(events) {}

void DayLog::Start() {
  CleanUp(today_());
}

void DayLog::Write(std::string_view line) {
  const Day day = StampDay(line).value_or(day_ ? *day_ : today_());
  if (day != day_ || !file_)
    BeginDay(day);
  if (!file_)
    return;
  if (const support::Error error = file_->Append(line)) {
    // Opened again at the next line: the folder may be back by then.
    file_.reset();
    Lost(error);
    return;
  }
  if (failing_) {
    events_.Report(EventKind::kInformation,
                   fmt::format("quorl's log is written again in {}; {} lines were lost",
                               settings_.folder, lostSinceReport_));
    failing_ = false;
    lostSinceReport_ = 0;
  }
}

void DayLog::BeginDay(Day day) {
  file_.reset();
  day_ = day;
  // A line stamped before the latest day reopens the older file without a clean-up, and a retry on
  // the same day does not clean up again.
  if (!latestDay_ || day > *latestDay_) {
    if (latestDay_)
      CleanUp(day);
    latestDay_ = day;
  }
  const std::filesystem::path folder = support::PathFromUtf8(settings_.folder);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);  // a failure shows at the open
  support::Error error;
  file_ = OpenAppendFile(
      support::Utf8FromPath(folder / support::PathFromUtf8(DayFileName(settings_.token, day))),
      &error);
  if (!file_)
    Lost(error);
}

void DayLog::CleanUp(Day today) {
  // Names are gathered before files are removed, so the removals do not disturb the iteration. A
  // missing folder gives no names.
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(support::PathFromUtf8(settings_.folder), error), end;
       !error && it != end; it.increment(error))
    names.push_back(support::Utf8FromPath(it->path().filename()));
  for (const std::string& name : FilesToRemove(settings_.token, names, today, settings_.keepDays)) {
    std::error_code removeError;
    std::filesystem::remove(support::PathFromUtf8(settings_.folder) / support::PathFromUtf8(name),
                            removeError);
    if (removeError)
      events_.Report(EventKind::kWarning,
                     fmt::format("cannot remove the old log file {} in {}: {}", name,
                                 settings_.folder, removeError.message()));
  }
}

void DayLog::Lost(const support::Error& error) {
  ++lost_;
  ++lostSinceReport_;
  // When three lines in a row fail, only the first is reported; the recovery message then gives
  // the count of 3.
  if (failing_)
    return;
  failing_ = true;
  events_.Report(
      EventKind::kError,
      fmt::format("quorl's log cannot be written in {}: {}; its lines are lost until it can",
                  settings_.folder, error.Message()));
}

}  // namespace service
