// The progress of reading a large file, on a terminal line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "report/read/progress.h"
#include "tests/report/report_run.h"

namespace report {
namespace {

TEST(ProgressTest, ShownForLargeFilesOnlyAndWipedAtTheEnd) {
  const auto shown = [](std::uint64_t size, bool terminal) {
    std::FILE* err = std::tmpfile();
    {
      Progress progress(terminal ? err : nullptr, "week.log", size);
      for (int i = 0; i < 4; ++i)
        progress.Advance(size / 4);
    }
    std::string text = test::ReadAll(err);
    std::fclose(err);
    return text;
  };
  const std::string large = shown(Progress::kMinimumSize * 4, true);
  EXPECT_NE(large.find("\rquorl-report: reading week.log  25%"), std::string::npos) << large;
  EXPECT_NE(large.find("\rquorl-report: reading week.log 100%"), std::string::npos) << large;
  EXPECT_TRUE(large.ends_with("\r")) << large;  // the line wiped, the cursor back at its start
  EXPECT_EQ(shown(Progress::kMinimumSize - 1, true), "");
  EXPECT_EQ(shown(Progress::kMinimumSize * 4, false), "");
}

}  // namespace
}  // namespace report
