#include "service/port_token.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct TokenCase {
  std::string port;
  std::string token;
};

class PortTokenTest : public testing::TestWithParam<TokenCase> {};

TEST_P(PortTokenTest, GivesTheNamedToken) {
  EXPECT_EQ(service::PortToken(GetParam().port), GetParam().token);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortTokenTest,
    testing::Values(TokenCase{"COM3", "COM3"}, TokenCase{"com3", "COM3"},
                    TokenCase{"COM10", "COM10"}, TokenCase{"\\\\.\\COM10", "COM10"},
                    TokenCase{"\\\\?\\com4", "COM4"}, TokenCase{"\\\\.\\USBSER000", "USBSER000"},
                    // Not a COM name: a leading zero makes it another device's name.
                    TokenCase{"\\\\.\\COM03", "COM03"}, TokenCase{"\\\\.\\a_b", "A_5FB"},
                    TokenCase{"\\\\?\\usb#vid_0403&pid_6001#A1{x}",
                              "USB_23VID_5F0403_26PID_5F6001_23A1_7BX_7D"},
                    TokenCase{"\\\\.\\端", "_E7_AB_AF"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PortToken, RefusesWhatIsNeitherACOMNameNorADevicePath) {
  for (const char* port : {"", "COM", "COM0", "COM03", "COM3 ", "COMX", "ttyUSB0", "/dev/ttyUSB0",
                           "\\\\.\\", "\\\\?\\", "C:\\COM3", "\\COM3", "LPT1"})
    EXPECT_EQ(service::PortToken(port), std::nullopt) << "port \"" << port << "\"";
}

// Ports that are not the same device (the same name in another case, or the
// other device prefix, is the same one) never share a token, and every
// token is valid in a service name and a file name.
TEST(PortToken, TwoPortsNeverShareOne) {
  const std::vector<std::string> ports = {
      "COM1",        "COM11",        "\\\\.\\COM01", "\\\\.\\COM1_",  "\\\\.\\COM1_5F",
      "\\\\.\\A_",   "\\\\.\\A_5F",  "\\\\.\\A-B",   "\\\\.\\A_2DB",  "\\\\.\\A.B",
      "\\\\.\\AB",   "\\\\.\\A B",   "\\\\.\\A_20B", "\\\\.\\_",      "\\\\.\\__",
      "\\\\.\\x\\y", "\\\\.\\x/y",   "\\\\.\\x:y",   "\\\\.\\COM1\\", "\\\\.\\COM1.",
      "\\\\.\\é",    "\\\\.\\_C3_A9"};
  std::set<std::string> tokens;
  for (const std::string& port : ports) {
    const std::optional<std::string> token = service::PortToken(port);
    ASSERT_TRUE(token) << port;
    EXPECT_TRUE(tokens.insert(*token).second) << port << " gives " << *token << " again";
    for (char c : *token)
      EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
          << port << " gives " << *token;
  }
}

TEST(PortToken, ServiceNameIsQuorlAndTheToken) {
  EXPECT_EQ(service::ServiceName("COM3"), "quorl-COM3");
}

}  // namespace
