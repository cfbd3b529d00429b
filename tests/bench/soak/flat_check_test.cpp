// The soak's flat check: descriptors and threads at the end as when settled,
// memory within its margin, quorl's samples counted only while it has its port.
#include "bench/soak/flat_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr soak::Micros kSecond = 1'000'000;

// Samples every second from 0: descriptors, threads, resident KiB.
soak::SampledProcess Process(const std::vector<std::vector<int>>& samples, bool onlyWithPort) {
  soak::SampledProcess p{"quorl", {}, 512, onlyWithPort};
  soak::Micros t = 0;
  for (const auto& s : samples) {
    p.samples.push_back(soak::Sample{t, static_cast<std::uint64_t>(s[2]), s[0], s[1],
                                     static_cast<double>(t) / kSecond / 100});
    t += kSecond;
  }
  return p;
}

// quorl has its port from the start but loses it at 2.5 s and has it back at 3.5 s.
std::vector<soak::LoggedLine> PortLog() {
  return {{"2026/12/18 05:00:00 OpenCom:OK:&{/tmp/bus 9600 5ms}", 0},
          {"2026/12/18 05:00:02 OpenCom:Lost:read /tmp/bus: the device is gone",
           2 * kSecond + kSecond / 2},
          {"2026/12/18 05:00:03 OpenCom:Back:&{/tmp/bus 9600 5ms}", 3 * kSecond + kSecond / 2}};
}

struct FlatCase {
  std::string name;
  std::vector<std::vector<int>> samples;  // from 0 s, one a second; settled at 1 s
  bool onlyWithPort;
  std::string fault;  // empty when it passes
};
void PrintTo(const FlatCase& c, std::ostream* os) {
  *os << c.name;
}

class SoakFlatCheck : public testing::TestWithParam<FlatCase> {};

TEST_P(SoakFlatCheck, ComparesTheEndWithTheSettledSample) {
  const FlatCase& c = GetParam();
  const soak::QuorlLog log(PortLog());
  const soak::CheckRow row = soak::CheckFlat({Process(c.samples, c.onlyWithPort)}, log, kSecond);
  if (c.fault.empty()) {
    EXPECT_TRUE(row.Passed()) << row.faults.front();
    EXPECT_NE(row.figures.find("quorl: descriptors 8, threads 4 when settled, 8 and 4 at the end"),
              std::string::npos)
        << row.figures;
    return;
  }
  ASSERT_FALSE(row.Passed()) << row.figures;
  EXPECT_EQ(row.faults.front(), c.fault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoakFlatCheck,
    testing::Values(
        FlatCase{"Flat",
                 {{9, 4, 3000}, {8, 4, 3100}, {8, 4, 3300}, {8, 4, 3500}, {8, 4, 3600}},
                 false,
                 ""},
        // Samples at 1 to 3 s fall in or just before the time without the port.
        FlatCase{
            "ASampleWithoutThePortDoesNotCount",
            {{8, 4, 3000}, {7, 4, 3100}, {7, 4, 3100}, {7, 4, 3100}, {8, 4, 3100}, {8, 4, 3100}},
            true,
            ""},
        FlatCase{
            "ADescriptorMore",
            {{8, 4, 3000}, {8, 4, 3100}, {8, 4, 3100}, {8, 4, 3100}, {8, 4, 3100}, {9, 4, 3100}},
            true,
            "quorl: 8 descriptors when settled, 9 at the end"},
        FlatCase{"AThreadMore",
                 {{8, 4, 3000}, {8, 4, 3100}, {8, 5, 3100}},
                 false,
                 "quorl: 4 threads when settled, 5 at the end"},
        FlatCase{"MoreMemoryThanItsMargin",
                 {{8, 4, 3000}, {8, 4, 3100}, {8, 4, 3613}},
                 false,
                 "quorl: 3100 KiB resident when settled, 3613 KiB at the end (margin 512 KiB)"},
        FlatCase{"NothingToCompare",
                 {{8, 4, 3000}, {8, 4, 3100}},
                 false,
                 "quorl: no two samples to compare after it settled"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
