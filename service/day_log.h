#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/append_file.h"
#include "service/day_files.h"
#include "service/line_sink.h"
#include "service/service_events.h"

namespace service {

// quorl's lines into one file a day in a folder: each line into the file of
// its own stamp's day (a line without a stamp where the line before it
// went), so that a day's file holds that day's lines. At the start and at
// the first line of each later day, the day files older than the kept days
// are removed. A folder that cannot be written costs lines, counted and
// reported; the next line tries again.
class DayLog : public LineSink {
 public:
  struct Settings {
    std::string folder;  // UTF-8
    std::string token;   // the port's (PortToken)
    int keepDays = 30;
  };

  // `today` reads the local date, for a first line without a stamp and the
  // clean-up at the start.
  DayLog(Settings settings, std::function<Day()> today, ServiceEvents& events);

  // Removes the old files: at the service's start.
  void Start();
  // Appends one whole line, its line feed included.
  void Write(std::string_view line) override;
  // Lines that could not be written so far.
  std::uint64_t LostLines() const { return lost_; }

 private:
  void BeginDay(Day day);
  void CleanUp(Day today);
  void Lost(const support::Error& error);

  const Settings settings_;
  const std::function<Day()> today_;
  ServiceEvents& events_;
  std::optional<Day> day_;        // of the file lines go to now
  std::optional<Day> latestDay_;  // the latest begun: the clean-up runs when it moves on
  std::unique_ptr<AppendFile> file_;
  std::uint64_t lost_ = 0;
  std::uint64_t lostSinceReport_ = 0;
  bool failing_ = false;
};

}  // namespace service
