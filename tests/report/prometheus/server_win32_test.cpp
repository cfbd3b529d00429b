// The Windows build has no HTTP library to serve with, and says so.
#include <gtest/gtest.h>

#include "report/prometheus/server.h"

namespace report {
namespace {

TEST(MetricsServer, SaysItServesOnLinuxOnly) {
  MetricsSnapshot snapshot;
  const MetricsServerStart start = MetricsServer::Start({"127.0.0.1", 9480}, snapshot);
  EXPECT_EQ(start.server, nullptr);
  ASSERT_TRUE(start.err);
  EXPECT_NE(start.err.Message().find("Linux only"), std::string::npos) << start.err.Message();
  EXPECT_NE(start.err.Message().find("--metrics-file"), std::string::npos) << start.err.Message();
}

}  // namespace
}  // namespace report
