// The textfile on Windows: only a regular file is ever replaced. A device
// name reaches the device; a symbolic link is a reparse point, and making
// one needs a right that not every account has (and Wine makes none), so
// that case is skipped without it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "report/prometheus/metrics_file.h"
#include "support/win32_text.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_dir.h"

namespace report {
namespace {

void ExpectRefused(const std::string& path, const std::string& occupant) {
  const support::Error err = WriteMetricsFile(path, "quorl_starts_total 1\n");
  ASSERT_TRUE(err) << "written over " << occupant;
  EXPECT_NE(err.Message().find(occupant + " is there"), std::string::npos) << err.Message();
}

TEST(MetricsFile, RefusesADeviceName) {
  ExpectRefused("NUL", "a device");
}

TEST(MetricsFile, RefusesASymbolicLink) {
  const fixtures::TempDir folder;
  const std::string other = fixtures::WriteFile(folder.str() + "\\other.txt", "not ours\n");
  const std::string link = folder.str() + "\\link.prom";
  const std::wstring wideLink = support::WideFromUtf8(link);
  // Wine says it made the link and makes none: the link is looked at.
  if (!::CreateSymbolicLinkW(wideLink.c_str(), support::WideFromUtf8(other).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      ::GetFileAttributesW(wideLink.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no symbolic link made here: error " << ::GetLastError();
  ExpectRefused(link, "a symbolic link or junction");
  EXPECT_NE(::GetFileAttributesW(wideLink.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0U);
  EXPECT_EQ(fixtures::ReadFile(other), "not ours\n");
}

}  // namespace
}  // namespace report
