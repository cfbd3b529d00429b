#pragma once

#include <chrono>
#include <string>

namespace support {

// RFC 3339 date and time in the local time zone ("2017-12-14T16:05:09+08:00",
// "Z" at zero offset). With `withFraction`, up to nine fraction digits follow
// the seconds with trailing zeros dropped, and no point when the fraction is 0.
std::string Rfc3339(std::chrono::system_clock::time_point t, bool withFraction);

// The local "YYYY/MM/DD HH:MM:SS" stamp that starts every log line.
std::string LogStamp(std::chrono::system_clock::time_point t);

}  // namespace support
