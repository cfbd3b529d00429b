// The textfile for the exporters' collectors: replaced whole, through a
// temporary name they skip, on every platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "report/prometheus/metrics_file.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_dir.h"

namespace report {
namespace {

using fixtures::FolderEntries;
using fixtures::ReadFile;

TEST(MetricsFile, TheTemporaryNameIsBesideAndNotRead) {
  const std::string path = (std::filesystem::path("textfile") / "quorl-ttyUSB0.prom").string();
  const std::filesystem::path temporary = MetricsTemporaryPattern(path);
  EXPECT_EQ(temporary.parent_path(), std::filesystem::path("textfile"));
  EXPECT_NE(temporary.extension(), ".prom");
  EXPECT_TRUE(temporary.string().starts_with(path)) << temporary;
  EXPECT_TRUE(temporary.string().ends_with("XXXXXX")) << temporary;  // made unique
}

TEST(MetricsFile, ReplacesTheFileAndLeavesNothingElse) {
  const fixtures::TempDir folder;
  const std::string path = (folder.path() / "quorl-ttyUSB0.prom").string();
  ASSERT_FALSE(WriteMetricsFile(path, "quorl_starts_total 1\n"));
  EXPECT_EQ(ReadFile(path), "quorl_starts_total 1\n");
  ASSERT_FALSE(WriteMetricsFile(path, "quorl_starts_total 2\nquorl_port_away 0\n"));
  EXPECT_EQ(ReadFile(path), "quorl_starts_total 2\nquorl_port_away 0\n");
  ASSERT_FALSE(WriteMetricsFile(path, "x\n"));  // shorter than what it replaces
  EXPECT_EQ(ReadFile(path), "x\n");
  EXPECT_EQ(FolderEntries(folder.path()),
            std::vector<std::string>{std::filesystem::path(path).filename().string()});
}

TEST(MetricsFile, SaysWhatFailedAndLeavesTheFileAsItWas) {
  const fixtures::TempDir folder;
  // No such folder: the new file cannot be made.
  const std::string missing = (folder.path() / "no-folder").string() + "/quorl.prom";
  support::Error err = WriteMetricsFile(missing, "x\n");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find(missing), std::string::npos) << err.Message();

  // A folder where the file should be: refused before anything is written.
  const std::string occupied = (folder.path() / "quorl.prom").string();
  std::filesystem::create_directory(occupied);
  err = WriteMetricsFile(occupied, "x\n");
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find(occupied), std::string::npos) << err.Message();
  EXPECT_NE(err.Message().find("a folder is there"), std::string::npos) << err.Message();
  EXPECT_TRUE(std::filesystem::is_directory(occupied));
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"quorl.prom"});
}

}  // namespace
}  // namespace report
