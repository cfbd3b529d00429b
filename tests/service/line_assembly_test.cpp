/*
 * Checks that a byte stream cut at arbitrary places comes out as whole lines. Feed returns the
 * lines that a chunk completes and the assembly holds the unfinished rest for the next call, so
 * chunks must go in order through one object. Finish comes last and gives what is left, with a
 * line feed added.
 */
#include "service/line_assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using service::LineAssembly;

std::vector<std::string> FeedAll(LineAssembly& assembly, const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks)
    for (std::string& line : assembly.Feed(chunk))
      lines.push_back(std::move(line));
  // Finish gives nullopt when nothing is held, so input that ends in a line feed gains no extra
  // empty line.
  if (std::optional<std::string> last = assembly.Finish())
    lines.push_back(*last);
  return lines;
}

struct AssemblyCase {
  // Becomes part of the test's name, so only letters, digits and underscores will do.
  const char* what;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

class LineAssemblyTest : public testing::TestWithParam<AssemblyCase> {};

TEST_P(LineAssemblyTest, HandsOnWholeLinesByteForByte) {
  LineAssembly assembly;
  EXPECT_EQ(FeedAll(assembly, GetParam().chunks), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, LineAssemblyTest,
    testing::Values(AssemblyCase{"cut_mid_line",
                                 {"2026/12/16 10:00:00 a\n2026/12/1", "6 10:00:01 b\n"},
                                 {"2026/12/16 10:00:00 a\n", "2026/12/16 10:00:01 b\n"}},
                    AssemblyCase{"last_line_without_its_feed", {"x\ny"}, {"x\n", "y\n"}},
                    AssemblyCase{"carriage_return_kept", {"x\r\n"}, {"x\r\n"}},
                    AssemblyCase{"empty_lines", {"\n\n"}, {"\n", "\n"}},
                    AssemblyCase{"nothing", {}, {}},
                    AssemblyCase{"utf8_cut_inside_a_letter",
                                 {"2026/12/16 10:00:00 \xe5\x86", "\xb2\xe7\xaa\x81\n"},
                                 {"2026/12/16 10:00:00 \xe5\x86\xb2\xe7\xaa\x81\n"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(LineAssembly, ByteByByteGivesWhatOneChunkGives) {
  const std::string text = "2026/12/16 10:00:00 Rc:Cmd: 170140\n\nRc:O:0140=01\r\nend";
  std::vector<std::string> bytes;
  for (char c : text)
    bytes.emplace_back(1, c);
  // Two objects, because each carries its own unfinished line.
  LineAssembly whole, single;
  EXPECT_EQ(FeedAll(single, bytes), FeedAll(whole, {text}));
}

// A pipe that never sends a line feed holds no more than one line's room.
TEST(LineAssembly, AnOverlongLineIsHandedOnAtItsLimit) {
  constexpr std::size_t kLimit = LineAssembly::kLongestLine;
  LineAssembly assembly;
  const std::string chunk(1000, 'x');
  std::vector<std::string> lines;
  for (std::size_t sent = 0; sent < kLimit + 10; sent += chunk.size())
    for (std::string& line : assembly.Feed(chunk))
      lines.push_back(std::move(line));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(kLimit, 'x') + "\n");
  // The loop sends whole chunks until at least kLimit + 10 bytes are in, so the total is that sum
  // rounded up to a multiple of 1000. Were kLimit 4096, 4106 would round up to 5000, leaving 904
  // bytes for Finish. The added line feed does not count towards the limit.
  const std::size_t fed = (kLimit + 10 + chunk.size() - 1) / chunk.size() * chunk.size();
  EXPECT_EQ(assembly.Finish(), std::string(fed - kLimit, 'x') + "\n");
}

}  // namespace
