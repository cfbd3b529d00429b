#include "support/local_time.h"

#include <optional>

namespace support {
namespace {

using namespace std::chrono;

// A broken-down reading as seconds since 1970-01-01 00:00:00 of its own clock.
sys_seconds CivilSeconds(const std::tm& tm) {
  const sys_days date = year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                        day{static_cast<unsigned>(tm.tm_mday)};
  return date + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
}

LocalTime FromLibrary(const std::tm& local, seconds offset) {
  const year_month_day date = year{local.tm_year + 1900} /
                              month{static_cast<unsigned>(local.tm_mon + 1)} /
                              day{static_cast<unsigned>(local.tm_mday)};
  return {date, local.tm_hour, local.tm_min, local.tm_sec, offset};
}

// The wall-clock reading of `t` at `offset`, worked out without the library.
LocalTime FromOffset(sys_seconds t, seconds offset) {
  const sys_seconds wall = t + offset;
  const sys_days date = floor<days>(wall);
  const hh_mm_ss<seconds> time(wall - date);
  return {year_month_day{date}, static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
          offset};
}

}  // namespace

LocalTime LocalTimeOf(sys_seconds t) {
  std::tm local{};
  std::tm utc{};
  // The difference of the two civil readings is the zone offset, on every platform.
  if (LibraryTimes(system_clock::to_time_t(t), local, utc))
    return FromLibrary(local, CivilSeconds(local) - CivilSeconds(utc));
  seconds offset{0};
  const std::time_t reference = 86400;
  if (LibraryTimes(reference, local, utc))
    offset = CivilSeconds(local) - CivilSeconds(utc);
  return FromOffset(t, offset);
}

sys_seconds InstantOfLocal(sys_seconds civil) {
  // The offsets a day either side: a zone changes its offset at most once in
  // that time, so these are the only two the reading can have been made with.
  const seconds before = LocalTimeOf(civil - days{1}).offset;
  const seconds after = LocalTimeOf(civil + days{1}).offset;
  std::optional<sys_seconds> latest;
  for (const seconds offset : {before, after}) {
    const sys_seconds instant = civil - offset;
    if (LocalTimeOf(instant).offset == offset && (!latest || instant > *latest))
      latest = instant;
  }
  return latest.value_or(civil - before);
}

}  // namespace support
