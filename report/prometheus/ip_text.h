#pragma once

#include <string_view>

namespace report {

enum class IpFamily { kIpv4, kIpv6 };

// Whether `text` is an address of `family` as the system's inet_pton reads
// it: IPv4 as four decimal parts from 0 to 255 (no fewer parts, no octal or
// hex forms), IPv6 without brackets or a zone. Nothing is looked up.
bool IsIpText(IpFamily family, std::string_view text);

}  // namespace report
