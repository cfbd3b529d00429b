/*
 * Turns log stamps into plain second counts by way of the <chrono> calendar, and turns such counts
 * back into text. Parsing and printing both reckon in UTC, so a stamp that is parsed and printed
 * again keeps its date and clock digits.
 */
#include "report/read/log_time.h"

#include <chrono>

#include <fmt/format.h>

namespace report {

namespace {

// The digits at `text[at]`..`text[at + n)`, or -1 when one is no digit.
int Digits(std::string_view text, std::size_t at, std::size_t n) {
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9')
      return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<LogTime> ParseLogStamp(std::string_view text) {
  // The length is tested first, so that the fixed indexes after it stay within the text.
  if (text.size() != 19 || text[4] != '/' || text[7] != '/' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2);
  const int minute = Digits(text, 14, 2);
  const int second = Digits(text, 17, 2);
  // Month and day are tested here only for the -1 of a non-digit; date.ok() turns away month 13,
  // day 0 or February 30.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    return std::nullopt;
  // The calendar of <chrono>, as the program's own clock text uses.
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok())
    return std::nullopt;
  const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
  // 1970/01/02 00:01:05 gives 1 * 86400 + 0 + 60 + 5 = 86465.
  return days * kDay + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
}

std::string IsoText(LogTime t) {
  const std::chrono::sys_seconds moment{std::chrono::seconds{t}};
  // Rounding down, not toward zero, keeps the time of day positive before 1970 too: -1 gives
  // 1969-12-31T23:59:59.
  const std::chrono::sys_days date = std::chrono::floor<std::chrono::days>(moment);
  const std::chrono::year_month_day civil{date};
  const std::chrono::hh_mm_ss<std::chrono::seconds> time{moment - date};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(civil.year()),
                     static_cast<unsigned>(civil.month()), static_cast<unsigned>(civil.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::string DurationText(std::int64_t seconds) {
  if (seconds < 60)
    return fmt::format("{}s", seconds);
  if (seconds < 3600)
    return fmt::format("{}m {}s", seconds / 60, seconds % 60);
  if (seconds < kDay)
    return fmt::format("{}h {}m", seconds / 3600, seconds / 60 % 60);
  // 100000 gives 1d 3h: the 46 minutes left over are dropped, not rounded.
  return fmt::format("{}d {}h", seconds / kDay, seconds / 3600 % 24);
}

}  // namespace report
