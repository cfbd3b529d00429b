#include "serialport/device_name.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsDeviceName, PrefixesOnlyPlainNames) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"COM3", R"(\\.\COM3)"},
      {"COM10", R"(\\.\COM10)"},
      {R"(\\.\COM10)", R"(\\.\COM10)"},
      {R"(\Device\Serial0)", R"(\Device\Serial0)"},
      {"", ""},
      {"串口", R"(\\.\串口)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serialport::WindowsDeviceName(c.name), c.want) << c.name;
  }
}

}  // namespace
