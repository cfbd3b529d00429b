/*
 * Reads the HOST:PORT of --metrics and writes it back. The text is split at its last colon, then
 * host and port are checked on their own; either failing gives the same refusal, which quotes the
 * whole text. The brackets of an IPv6 host are taken off here and put back by MetricsAddressText.
 */
#include "report/metrics/address.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "support/quote.h"

namespace report {
namespace {

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

bool IsIpv6Character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// Decimal digits only: a leading sign, spaces or a suffix would change what
// the HTTP library makes of the port.
bool ParsePort(std::string_view text, std::uint16_t& port) {
  // Five digits reach 99999 at most, so from_chars can't overflow and its result needs no check.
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

support::Error Refused(std::string_view text) {
  return support::Error(fmt::format(
      "--metrics wants HOST:PORT with a port from 1 to 65535, such as 127.0.0.1:9480, not {}",
      support::Quote(text)));
}

}  // namespace

ParsedMetricsAddress ParseMetricsAddress(std::string_view text) {
  ParsedMetricsAddress parsed;
  // The last colon, since an IPv6 host has its own: "[::1]:9480" splits into "[::1]" and "9480".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    parsed.err = Refused(text);
    return parsed;
  }
  std::string_view host = text.substr(0, colon);
  bool hostValid = false;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    hostValid = std::all_of(host.begin(), host.end(), IsIpv6Character) &&
                host.find(':') != std::string_view::npos;
  } else {
    // A colon is no name character, so "::1:9480" without brackets is refused.
    hostValid = !host.empty() && std::all_of(host.begin(), host.end(), IsNameCharacter);
  }
  if (!hostValid || !ParsePort(text.substr(colon + 1), parsed.address.port)) {
    parsed.err = Refused(text);
    return parsed;
  }
  parsed.address.host = std::string(host);
  return parsed;
}

std::string MetricsAddressText(const MetricsAddress& address) {
  // Parsed names can't hold a colon, so one here means IPv6.
  if (address.host.find(':') != std::string::npos)
    return fmt::format("[{}]:{}", address.host, address.port);
  return fmt::format("{}:{}", address.host, address.port);
}

}  // namespace report
