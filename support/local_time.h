#pragma once

#include <chrono>
#include <ctime>

namespace support {

// A moment read on the local wall clock: the date, the time of day and the
// zone's offset from UTC at that moment.
struct LocalTime {
  std::chrono::year_month_day date;
  int hour = 0;
  int minute = 0;
  int second = 0;  // 60 only where the zone counts a leap second
  std::chrono::seconds offset{0};
};

// The local reading of `t`. The zone comes from the C library (GCC 12 has no
// time-zone database); a time the library refuses (Windows' takes none before
// 1970) is read with the offset of a day after the epoch.
LocalTime LocalTimeOf(std::chrono::sys_seconds t);

// The instant at which the local wall clock read `civil` (a local date and
// time written as if it were UTC). In the hour that autumn repeats it is the
// later of the two, so that times read in order never go back by the change;
// a time that spring skips is read with the offset in force before it.
std::chrono::sys_seconds InstantOfLocal(std::chrono::sys_seconds civil);

// The C library's local and UTC readings of `t`; false when it refuses the
// time. A platform's own file.
bool LibraryTimes(std::time_t t, std::tm& local, std::tm& utc);

}  // namespace support
