#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

#include "report/prometheus/ip_text.h"

bool report::IsIpText(IpFamily family, std::string_view text) {
  in6_addr address{};  // room for either family
  const int af = family == IpFamily::kIpv6 ? AF_INET6 : AF_INET;
  // A NUL would end the text early.
  return text.find('\0') == std::string_view::npos &&
         ::inet_pton(af, std::string(text).c_str(), &address) == 1;
}
