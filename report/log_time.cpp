/*
 * Turns the log's stamps into seconds since 1970-01-01, and seconds back into text. ParseLogStamp
 * checks every field before it counts days and adds the time of day; IsoText undoes this through
 * CivilFromDays. No time zone enters here: a stamp counts as the clock showed it.
 */
#include "report/log_time.h"

#include <fmt/format.h>

namespace report {

namespace {

constexpr std::int64_t kDay = 86400;

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years start in March here, which puts the leap day last, so January and February belong to the
  // year before. 1970-01-01 becomes day 306 of 1969 and comes out as 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(y, 400);
  // The division above must round down, also for negative years, to keep this within 0 to 399.
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Counts months from March: day 306 gives 1532 / 153 = 10, which is January.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool IsLeapYear(unsigned y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(unsigned y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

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
  if (text.size() != 19 || text[4] != '/' || text[7] != '/' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2);
  const int minute = Digits(text, 14, 2);
  const int second = Digits(text, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  // Must follow the month's range check, since DaysInMonth uses the month as an index. 2023/02/29
  // stops here.
  if (static_cast<unsigned>(day) >
      DaysInMonth(static_cast<unsigned>(year), static_cast<unsigned>(month)))
    return std::nullopt;
  const std::int64_t days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // 1970/01/02 00:01:05 gives 86400 + 65 = 86465.
  return days * kDay + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
}

std::string IsoText(LogTime t) {
  const std::int64_t days = FloorDiv(t, kDay);
  const std::int64_t secondOfDay = t - days * kDay;
  const CivilDate date = CivilFromDays(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day,
                     secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
}

// From a minute on, shows two units and drops the rest without rounding: 3725 is "1h 2m", 90061 is
// "1d 1h".
std::string DurationText(std::int64_t seconds) {
  if (seconds < 60)
    return fmt::format("{}s", seconds);
  if (seconds < 3600)
    return fmt::format("{}m {}s", seconds / 60, seconds % 60);
  if (seconds < kDay)
    return fmt::format("{}h {}m", seconds / 3600, seconds / 60 % 60);
  return fmt::format("{}d {}h", seconds / kDay, seconds / 3600 % 24);
}

}  // namespace report
