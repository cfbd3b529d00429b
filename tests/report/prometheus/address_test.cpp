// The address of --metrics: what is taken, and what is refused before it could
// reach the HTTP library's own option text, which reads what it does not know
// loosely (256.0.0.0 as every interface).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "report/prometheus/address.h"

namespace report {
namespace {

using namespace std::string_view_literals;

TEST(MetricsAddress, TakesHostAndPort) {
  const struct {
    const char* text;
    const char* host;
    std::uint16_t port;
    const char* written;
  } cases[] = {
      {"127.0.0.1:9480", "127.0.0.1", 9480, "127.0.0.1:9480"},
      {"0.0.0.0:1", "0.0.0.0", 1, "0.0.0.0:1"},
      {"255.255.255.255:2", "255.255.255.255", 2, "255.255.255.255:2"},
      {"localhost:65535", "127.0.0.1", 65535, "127.0.0.1:65535"},  // never a name looked up
      {"[::1]:9480", "::1", 9480, "[::1]:9480"},
      {"[fe80::1:2]:80", "fe80::1:2", 80, "[fe80::1:2]:80"},
      {"[::ffff:192.0.2.1]:80", "::ffff:192.0.2.1", 80, "[::ffff:192.0.2.1]:80"},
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
  constexpr std::string_view kHost = "HOST is";
  constexpr std::string_view kPort = "PORT is";
  const struct {
    std::string_view text;
    std::string_view says;  // which part the refusal names
  } refused[] = {
      {"", kPort},                           // nothing given: there is no default
      {"9480", kPort},                       // no host
      {":9480", kHost},                      // no host
      {"127.0.0.1", kPort},                  // no port
      {"127.0.0.1:", kPort},                 // no port
      {"127.0.0.1:0", kPort},                // no port to scrape
      {"127.0.0.1:65536", kPort},            // beyond the ports
      {"127.0.0.1:099999", kPort},           // beyond the ports, in more digits
      {"127.0.0.1:+80", kPort},              // a sign
      {"127.0.0.1: 80", kPort},              // a space
      {"127.0.0.1:0x50", kPort},             // not decimal
      {"127.0.0.1:80s", kPort},              // the library's suffix for TLS
      {"127.0.0.1:80r", kPort},              // the library's suffix for a redirect
      {"127.0.0.1:80,0.0.0.0:81", kHost},    // the library's list of ports
      {"256.0.0.0:9480", kHost},             // the library binds every interface
      {"999.1.1.1:9480", kHost},             // the library binds 231.1.1.1
      {"127.0.0.257:9480", kHost},           // the library binds 127.0.1.1
      {"1.2.3:9480", kHost},                 // three parts
      {"127.1:9480", kHost},                 // two parts, as inet_aton would take them
      {"0x7f.0.0.1:9480", kHost},            // hex
      {"127.0.0.1.:9480", kHost},            // a trailing dot
      {"bus-7.site_a.example:9480", kHost},  // a name is never looked up
      {"metrics-host:9480", kHost},
      {"host name:80", kHost},  // a space in the host
      {" 127.0.0.1:80", kHost},
      {"127.0.0.1\0:80"sv, kHost},     // a NUL would end the text early
      {"::1:80", kHost},               // IPv6 without brackets
      {"[]:80", kHost},                // empty brackets
      {"[127.0.0.1]:80", kHost},       // brackets around no IPv6 address
      {"[::1%eth0]:80", kHost},        // a zone
      {"[1::2::3]:80", kHost},         // two gaps
      {"[::1:80", kHost},              // unclosed
      {"http://127.0.0.1:80", kHost},  // a URL
  };
  for (const auto& c : refused) {
    const std::string shown(c.text);
    const ParsedMetricsAddress parsed = ParseMetricsAddress(c.text);
    ASSERT_TRUE(parsed.err) << '"' << shown << "\" was taken as " << parsed.address.host;
    EXPECT_NE(parsed.err.Message().find("HOST:PORT"), std::string::npos) << parsed.err.Message();
    EXPECT_NE(parsed.err.Message().find(c.says), std::string::npos) << parsed.err.Message();
  }
}

}  // namespace
}  // namespace report
