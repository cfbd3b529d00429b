#include "service/day_files.h"

#include <fmt/format.h>

namespace service {

namespace {

// The number of `digits` decimal digits at the start of `text`; nothing when
// one is not a digit.
std::optional<int> Number(std::string_view text, std::size_t digits) {
  if (text.size() < digits)
    return std::nullopt;
  int value = 0;
  for (char c : text.substr(0, digits)) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "YYYY<sep>MM<sep>DD" at the start of `text`, a day of the calendar.
std::optional<Day> DateAt(std::string_view text, char separator) {
  if (text.size() < 10 || text[4] != separator || text[7] != separator)
    return std::nullopt;
  const std::optional<int> year = Number(text, 4);
  const std::optional<int> month = Number(text.substr(5), 2);
  const std::optional<int> day = Number(text.substr(8), 2);
  if (!year || !month || !day)
    return std::nullopt;
  const Day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                 std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok())
    return std::nullopt;
  return date;
}

}  // namespace

std::optional<Day> StampDay(std::string_view line) {
  // "YYYY/MM/DD hh:mm:ss ": the time is checked too, so that a line that
  // only begins with a date is not taken for a stamped one.
  constexpr std::string_view kTimeShape = " 00:00:00 ";
  if (line.size() < 10 + kTimeShape.size())
    return std::nullopt;
  const std::string_view time = line.substr(10, kTimeShape.size());
  for (std::size_t i = 0; i < kTimeShape.size(); ++i) {
    const bool digitWanted = kTimeShape[i] == '0';
    const bool isDigit = time[i] >= '0' && time[i] <= '9';
    if (digitWanted ? !isDigit : time[i] != kTimeShape[i])
      return std::nullopt;
  }
  return DateAt(line, '/');
}

std::string DayFileName(std::string_view token, Day day) {
  return fmt::format("quorl-{}-{:04}-{:02}-{:02}.log", token, static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

std::optional<Day> DayOfFileName(std::string_view token, std::string_view name) {
  const std::string prefix = fmt::format("quorl-{}-", token);
  constexpr std::string_view kSuffix = ".log";
  constexpr std::size_t kDateSize = 10;
  if (name.size() != prefix.size() + kDateSize + kSuffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(kSuffix))
    return std::nullopt;
  return DateAt(name.substr(prefix.size(), kDateSize), '-');
}

std::vector<std::string> FilesToRemove(std::string_view token,
                                       const std::vector<std::string>& names, Day today,
                                       int keepDays) {
  const std::chrono::sys_days oldestKept =
      std::chrono::sys_days(today) - std::chrono::days(keepDays - 1);
  std::vector<std::string> removed;
  for (const std::string& name : names) {
    const std::optional<Day> day = DayOfFileName(token, name);
    if (day && std::chrono::sys_days(*day) < oldestKept)
      removed.push_back(name);
  }
  return removed;
}

}  // namespace service
