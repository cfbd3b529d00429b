#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

using Day = std::chrono::year_month_day;

// The day of a log line's own stamp, "YYYY/MM/DD hh:mm:ss " at its start;
// nothing for a line without one (the trace after a fatal stop, the usage).
std::optional<Day> StampDay(std::string_view line);

// "quorl-TOKEN-YYYY-MM-DD.log": the file a day's lines go to.
std::string DayFileName(std::string_view token, Day day);

// The day a file named exactly as DayFileName names it is for; nothing for
// any other name, or a date that is no day of the calendar.
std::optional<Day> DayOfFileName(std::string_view token, std::string_view name);

// Of the file names `names` (a folder's), those of `token`'s day files whose
// day is `keepDays` or more days before `today`: the files of the last
// `keepDays` days, today's included, stay, and so does every other file.
std::vector<std::string> FilesToRemove(std::string_view token,
                                       const std::vector<std::string>& names, Day today,
                                       int keepDays);

}  // namespace service
