#include "report/prometheus/address.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "report/prometheus/ip_text.h"
#include "support/quote.h"

namespace report {
namespace {

constexpr std::string_view kHostForms =
    "HOST is an IPv4 address such as 127.0.0.1, localhost, or an IPv6 address in brackets such "
    "as [::1]; names are not looked up";
constexpr std::string_view kPortForm = "PORT is a number from 1 to 65535";

// Decimal digits only: a leading sign, spaces or a suffix would change what
// the HTTP library makes of the port.
bool ParsePort(std::string_view text, std::uint16_t& port) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value < 1 || value > 65535)
    return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// The address to listen on, without brackets; empty when `host` is none of
// the forms taken. A name would be looked up by the library, which reads
// what it does not know loosely (999.1.1.1 as 231.1.1.1, 256.0.0.0 as every
// interface): only numbers are given to it.
std::string ListeningHost(std::string_view host) {
  if (host == "localhost")
    return "127.0.0.1";
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    return IsIpText(IpFamily::kIpv6, host) ? std::string(host) : "";
  }
  return IsIpText(IpFamily::kIpv4, host) ? std::string(host) : "";
}

ParsedMetricsAddress Refused(std::string_view text, std::string_view why) {
  return {{}, support::Error(fmt::format("{} is not HOST:PORT: {}", support::Quote(text), why))};
}

}  // namespace

ParsedMetricsAddress ParseMetricsAddress(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  ParsedMetricsAddress parsed;
  if (colon == std::string_view::npos || !ParsePort(text.substr(colon + 1), parsed.address.port))
    return Refused(text, kPortForm);
  parsed.address.host = ListeningHost(text.substr(0, colon));
  if (parsed.address.host.empty())
    return Refused(text, kHostForms);
  return parsed;
}

std::string MetricsAddressText(const MetricsAddress& address) {
  if (address.host.find(':') != std::string::npos)
    return fmt::format("[{}]:{}", address.host, address.port);
  return fmt::format("{}:{}", address.host, address.port);
}

}  // namespace report
