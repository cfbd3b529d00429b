// Winsock's inet_pton only parses: it needs no WSAStartup.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "report/prometheus/ip_text.h"

bool report::IsIpText(IpFamily family, std::string_view text) {
  IN6_ADDR address{};  // room for either family
  const int af = family == IpFamily::kIpv6 ? AF_INET6 : AF_INET;
  return text.find('\0') == std::string_view::npos &&
         ::inet_pton(af, std::string(text).c_str(), &address) == 1;
}
