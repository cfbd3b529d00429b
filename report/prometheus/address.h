#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

namespace report {

// Where the metrics are served: a numeric host (an IPv4 address, or an IPv6
// address kept without its brackets) and a port.
struct MetricsAddress {
  std::string host;
  std::uint16_t port = 0;
};

struct ParsedMetricsAddress {
  MetricsAddress address;
  support::Error err;
};

// Reads HOST:PORT ("127.0.0.1:9480", "localhost:9480", "[::1]:9480"). There
// is no default: the host and a port from 1 to 65535 must both be given, in
// decimal. HOST is a dotted IPv4 address, `localhost` (kept as 127.0.0.1) or
// a bracketed IPv6 address, each read as inet_pton reads it; a host name or
// anything looser is refused, so that a typo never opens the figures to
// another interface. The text becomes the HTTP library's own option string.
ParsedMetricsAddress ParseMetricsAddress(std::string_view text);

// HOST:PORT again, with brackets around an IPv6 host.
std::string MetricsAddressText(const MetricsAddress& address);

}  // namespace report
