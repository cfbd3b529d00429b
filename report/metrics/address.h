#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

namespace report {

// Where the metrics are served: a host (an IPv4 address, a name, or an IPv6
// address, kept without its brackets) and a port.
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
// decimal. Only the characters of addresses and host names are taken, since
// the text becomes the HTTP library's own option string.
ParsedMetricsAddress ParseMetricsAddress(std::string_view text);

// HOST:PORT again, with brackets around an IPv6 host.
std::string MetricsAddressText(const MetricsAddress& address);

}  // namespace report
