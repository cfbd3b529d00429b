// The address of --metrics: what is taken, and what is refused before it could
// reach the HTTP library's own option text.
#include <gtest/gtest.h>

#include "report/metrics/address.h"

namespace report {
namespace {

TEST(MetricsAddress, TakesHostAndPort) {
  const struct {
    const char* text;
    const char* host;
    std::uint16_t port;
    const char* written;
  } cases[] = {
      {"127.0.0.1:9480", "127.0.0.1", 9480, "127.0.0.1:9480"},
      {"0.0.0.0:1", "0.0.0.0", 1, "0.0.0.0:1"},
      {"localhost:65535", "localhost", 65535, "localhost:65535"},
      {"bus-7.site_a.example:9480", "bus-7.site_a.example", 9480, "bus-7.site_a.example:9480"},
      {"[::1]:9480", "::1", 9480, "[::1]:9480"},
      {"[fe80::1:2]:80", "fe80::1:2", 80, "[fe80::1:2]:80"},
  };
  for (const auto& c : cases) {
    const ParsedMetricsAddress parsed = ParseMetricsAddress(c.text);
    ASSERT_FALSE(parsed.err) << c.text << ": " << parsed.err.Message();
    EXPECT_EQ(parsed.address.host, c.host) << c.text;
    EXPECT_EQ(parsed.address.port, c.port) << c.text;
    EXPECT_EQ(MetricsAddressText(parsed.address), c.written) << c.text;
  }
}

TEST(MetricsAddress, RefusesWhatIsNotHostAndPort) {
  const char* refused[] = {
      "",                         // nothing given: there is no default
      "9480",                     // no host
      ":9480",                    // no host
      "127.0.0.1",                // no port
      "127.0.0.1:",               // no port
      "127.0.0.1:0",              // no port to scrape
      "127.0.0.1:65536",          // beyond the ports
      "127.0.0.1:099999",         // beyond the ports, in more digits
      "127.0.0.1:+80",            // a sign
      "127.0.0.1: 80",            // a space
      "127.0.0.1:0x50",           // not decimal
      "127.0.0.1:80s",            // the library's suffix for TLS
      "127.0.0.1:80r",            // the library's suffix for a redirect
      "127.0.0.1:80,0.0.0.0:81",  // the library's list of ports
      "host name:80",             // a space in the host
      "::1:80",                   // IPv6 without brackets
      "[]:80",                    // empty brackets
      "[127.0.0.1]:80",           // brackets around no IPv6 address
      "[::1%eth0]:80",            // a zone
      "http://127.0.0.1:80",      // a URL
  };
  for (const char* text : refused) {
    const ParsedMetricsAddress parsed = ParseMetricsAddress(text);
    ASSERT_TRUE(parsed.err) << '"' << text << "\" was taken";
    EXPECT_NE(parsed.err.Message().find("HOST:PORT"), std::string::npos) << parsed.err.Message();
  }
}

}  // namespace
}  // namespace report
