// A reader that reads the textfile again and again while it is replaced sees
// one whole text or the other, never a part or a mix (POSIX: there a rename
// replaces a file that a reader holds open).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "report/prometheus/metrics_file.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_dir.h"

namespace report {
namespace {

TEST(MetricsFile, AReaderNeverSeesAPartialFile) {
  const fixtures::TempDir folder;
  const std::string path = (folder.path() / "quorl.prom").string();
  // Large enough to take many writes, different in length and in every byte.
  const std::string texts[] = {std::string(3u << 20, 'a') + "\n",
                               std::string(2u << 20, 'b') + "\n"};
  ASSERT_FALSE(WriteMetricsFile(path, texts[0]));

  std::atomic<bool> done{false};
  std::atomic<bool> sawPart{false};
  std::atomic<int> reads{0};
  std::string seen;  // what the reader saw; read here only after the join
  std::thread reader([&] {
    while (!done.load() && !sawPart.load()) {
      std::string text = fixtures::ReadFile(path);
      if (text != texts[0] && text != texts[1]) {
        seen = text.substr(0, 16) + "... (" + std::to_string(text.size()) + " bytes)";
        sawPart = true;
      }
      reads.fetch_add(1);
    }
  });
  support::Error err;
  for (int i = 0; i < 60 && !sawPart.load() && !err; ++i)
    err = WriteMetricsFile(path, texts[(i + 1) % 2]);
  done = true;
  reader.join();
  EXPECT_FALSE(err) << err.Message();
  EXPECT_FALSE(sawPart.load()) << "a reader saw " << seen;
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace report
