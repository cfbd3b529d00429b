/*
 * Formats bytes, durations, times and quoted strings as text, and reads hex text back. The time
 * functions share one path: SplitSeconds rounds the time point down to whole seconds, ToLocal
 * turns those into a local reading with its zone offset, and the caller formats the fields. The
 * calendar arithmetic serves to derive that offset and to stand in when the C library refuses a
 * time. Quote walks its text with DecodeUtf8 and escapes one code point at a time.
 */
#include "support/text.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <ctime>

namespace support {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// "1.500" style: the integer part, then the fraction with trailing zeros dropped.
std::string WithFraction(std::uint64_t value, std::uint64_t unit, int digits) {
  std::string out = std::to_string(value / unit);
  std::uint64_t frac = value % unit;
  if (frac == 0)
    return out;
  // Padding to `digits` places keeps the leading zeros: 1050 in units of 1000 leaves 50, padded to
  // "050", and gives "1.05". So `digits` must be the number of zeros in `unit`.
  std::string fracText = fmt::format("{:0{}}", frac, digits);
  // The fraction is not 0 here, so some other digit stops the trimming before the text runs empty.
  while (fracText.back() == '0')
    fracText.pop_back();
  return out + "." + fracText;
}

// Local broken-down time of `secs` and its offset from UTC in seconds.
struct LocalTime {
  std::tm tm{};
  long offsetSeconds = 0;
};

// Counts the days from 1970-01-01 to a Gregorian date. The year is taken to start in March, which
// puts the leap day last, where it shifts no other month; January and February therefore count
// with the year before.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Subtracting 399 makes the division round down for
  // negative years, so yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 here, and five months from it span 153 days: 1 March gives 0 and 1 April
  // gives (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 comes to 4 * 146097 + 135080 = 719468, so subtracting that makes it day 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Takes the fields at face value, with no zone or daylight correction; that is why the difference
// of a local and a UTC reading is the offset.
std::int64_t CivilSeconds(const std::tm& tm) {
  return DaysFromCivil(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1),
                       static_cast<unsigned>(tm.tm_mday)) *
             86400 +
         std::int64_t{tm.tm_hour} * 3600 + std::int64_t{tm.tm_min} * 60 + tm.tm_sec;
}

// The civil date of a day count from 1970-01-01 (the inverse of DaysFromCivil).
void CivilFromDays(std::int64_t days, std::tm& tm) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing, so that a leap year's last day stays in its year: day
  // 1460 gives 1459 / 365 = 3, not 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February move back to the following calendar year, undoing the March start.
  tm.tm_year = static_cast<int>(yoe + era * 400 + (m <= 2) - 1900);
  tm.tm_mon = static_cast<int>(m - 1);
  tm.tm_mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
}

// The civil reading of a count of seconds from 1970-01-01 00:00:00.
std::tm CivilTime(std::int64_t secs) {
  // Only the date and the time of day get filled in; the weekday and the day of the year stay 0.
  std::tm tm{};
  std::int64_t days = secs / 86400;
  std::int64_t rest = secs % 86400;
  // Division truncates toward zero, so -1 gives day 0 and rest -1; this turns it into day -1 at
  // 86399, which is 23:59:59 on 1969-12-31.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  CivilFromDays(days, tm);
  tm.tm_hour = static_cast<int>(rest / 3600);
  tm.tm_min = static_cast<int>(rest / 60 % 60);
  tm.tm_sec = static_cast<int>(rest % 60);
  return tm;
}

// The C library's local and UTC readings; false when it refuses the time.
bool LibraryReadings(std::time_t secs, std::tm& local, std::tm& utc) {
#ifdef _WIN32
  return localtime_s(&local, &secs) == 0 && gmtime_s(&utc, &secs) == 0;
#else
  return localtime_r(&secs, &local) != nullptr && gmtime_r(&secs, &utc) != nullptr;
#endif
}

LocalTime ToLocal(std::time_t secs) {
  LocalTime out;
  std::tm utc{};
  if (LibraryReadings(secs, out.tm, utc)) {
    // The difference of the two civil readings is the zone offset, on every platform.
    out.offsetSeconds = static_cast<long>(CivilSeconds(out.tm) - CivilSeconds(utc));
    return out;
  }
  // A time the C library refuses (Windows' takes none before 1970) keeps the
  // zone offset of a day after the epoch.
  const std::time_t reference = 86400;
  // If this is refused too, the offset stays 0 and the time is read as UTC.
  if (LibraryReadings(reference, out.tm, utc)) {
    out.offsetSeconds = static_cast<long>(CivilSeconds(out.tm) - CivilSeconds(utc));
  }
  // Replaces the reference day's reading, which was wanted only for its offset.
  out.tm = CivilTime(static_cast<std::int64_t>(secs) + out.offsetSeconds);
  return out;
}

// Whole seconds since the epoch (rounded down) and the nanoseconds past them.
std::pair<std::time_t, std::int64_t> SplitSeconds(std::chrono::system_clock::time_point t) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  // Keeps the fraction from going negative before the epoch: -0.25 s becomes second -1 and
  // 750000000 ns.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  return {static_cast<std::time_t>(secs), frac};
}

std::string ZoneText(long offsetSeconds) {
  if (offsetSeconds == 0)
    return "Z";
  const char sign = offsetSeconds < 0 ? '-' : '+';
  // Works on the magnitude so that the minutes carry no sign of their own: -12600 gives "-03:30".
  const long minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  return fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
}

// Length of the valid UTF-8 sequence at the front of `s` and its code point;
// 0 when the front byte does not start one (bad lead, bad continuation,
// overlong form, surrogate or beyond U+10FFFF).
std::size_t DecodeUtf8(std::string_view s, char32_t& rune) {
  // Reads the first byte unasked, so `s` must not be empty; Quote's loop condition ensures it.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, rune = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, rune = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, rune = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len)
    return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // `rune` may already have been changed when 0 is returned, so it counts only with a nonzero
    // length.
    if ((b & 0xC0) != 0x80)
      return 0;
    // Each continuation byte adds six bits: C2 B5 gives 0x02 << 6 | 0x35 = 0xB5.
    rune = (rune << 6) | (b & 0x3F);
  }
  // C0 80 decodes to 0, below the two-byte minimum of 0x80, and is refused as overlong.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF))
    return 0;
  return len;
}

void AppendEscaped(std::string& out, char32_t rune, std::string_view raw) {
  switch (rune) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (rune < 0x20 || rune == 0x7F) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(rune));
  } else if (rune >= 0x80 && rune < 0xA0) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune));  // C1 controls
  } else {
    out += raw;
  }
}

}  // namespace

std::string HexEncode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
  }
  return out;
}

std::optional<Bytes> HexDecode(std::string_view text) {
  // The even length is what lets the loop read text[i + 1].
  if (text.size() % 2 != 0)
    return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::string DurationText(std::chrono::nanoseconds d) {
  const std::int64_t n = d.count();
  if (n == 0)
    return "0s";
  // Negate in unsigned arithmetic so the most negative value has a magnitude too.
  const std::uint64_t u = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::string sign = n < 0 ? "-" : "";
  if (u < 1'000)
    return sign + std::to_string(u) + "ns";
  if (u < 1'000'000)
    return sign + WithFraction(u, 1'000, 3) + "\u00b5s";
  if (u < 1'000'000'000)
    return sign + WithFraction(u, 1'000'000, 6) + "ms";

  const std::uint64_t totalSeconds = u / 1'000'000'000;
  // Joins the seconds past the minute and the nanoseconds into one count: 61.5 s leaves
  // 1500000000, written "1.5s" before "1m" goes in front.
  std::string out =
      WithFraction(totalSeconds % 60 * 1'000'000'000 + u % 1'000'000'000, 1'000'000'000, 9) + "s";
  const std::uint64_t totalMinutes = totalSeconds / 60;
  if (totalMinutes > 0) {
    // The text grows from the right, and minutes show even as 0 once there are hours: 3600 s gives
    // "1h0m0s".
    out = std::to_string(totalMinutes % 60) + "m" + out;
    if (totalMinutes >= 60)
      out = std::to_string(totalMinutes / 60) + "h" + out;
  }
  return sign + out;
}

std::string Rfc3339(std::chrono::system_clock::time_point t, bool withFraction) {
  const auto [secs, frac] = SplitSeconds(t);
  const LocalTime local = ToLocal(secs);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm.tm_year + 1900,
                                local.tm.tm_mon + 1, local.tm.tm_mday, local.tm.tm_hour,
                                local.tm.tm_min, local.tm.tm_sec);
  if (withFraction && frac != 0) {
    std::string digits = fmt::format("{:09}", frac);
    while (digits.back() == '0')
      digits.pop_back();
    out += "." + digits;
  }
  return out + ZoneText(local.offsetSeconds);
}

std::string LogStamp(std::chrono::system_clock::time_point t) {
  const LocalTime local = ToLocal(SplitSeconds(t).first);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", local.tm.tm_year + 1900,
                     local.tm.tm_mon + 1, local.tm.tm_mday, local.tm.tm_hour, local.tm.tm_min,
                     local.tm.tm_sec);
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    char32_t rune = 0;
    const std::size_t len = DecodeUtf8(text, rune);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[0]));
      // Moves on by one byte only, so a cut-off sequence is escaped byte by byte and decoding
      // resumes at the next valid one.
      text.remove_prefix(1);
      continue;
    }
    AppendEscaped(out, rune, text.substr(0, len));
    text.remove_prefix(len);
  }
  return out + "\"";
}

}  // namespace support
