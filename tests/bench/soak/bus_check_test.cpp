// The soak's first check against made-up runs: the bytes, polls and replies
// quorl logged against what the simulator recorded.
#include "bench/soak/bus_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/bench/soak/soak_story.h"

namespace {

using bussim::Sender;
using soak_test::Story;

// Three polls answered, noise between them, all logged as it came.
Story Told() {
  Story story;
  story.Poll(0);
  story.Listen(Sender::kNoise, {0xee, 0x00});
  story.Poll(1);
  story.Listen(Sender::kNoise, {0x5a});
  story.Poll(2);
  return story;
}

soak::BusFindings Check(Story& story) {
  const soak::BusRecord record = story.Record();
  const soak::QuorlLog log(story.Lines());
  return soak::CheckNothingLost(record, log);
}

TEST(SoakBusCheck, AStoryToldAlikePasses) {
  Story story = Told();
  const soak::BusFindings f = Check(story);
  EXPECT_TRUE(f.row.Passed()) << f.row.faults.front();
  EXPECT_EQ(f.clean.size(), 3u) << f.row.figures;
  EXPECT_NE(f.row.figures.find("72 bytes delivered"), std::string::npos) << f.row.figures;
}

struct Fault {
  std::string name;
  std::function<void(Story&)> tell;  // a story in which quorl's log and the record part
  std::string seen;                  // a part of the fault's text
};
void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name;
}

class SoakBusFaults : public testing::TestWithParam<Fault> {};

TEST_P(SoakBusFaults, Fail) {
  Story story;
  GetParam().tell(story);
  const soak::BusFindings f = Check(story);
  ASSERT_FALSE(f.row.Passed()) << f.row.figures;
  const auto said = [&](const std::string& fault) {
    return fault.find(GetParam().seen) != std::string::npos;
  };
  EXPECT_TRUE(std::any_of(f.row.faults.begin(), f.row.faults.end(), said)) << f.row.faults.front();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoakBusFaults,
    testing::Values(Fault{"AByteLoggedThatWasNeverDelivered",
                          [](Story& s) {
                            s.Poll(0);
                            s.Log("Rf:W:1<ff");
                            s.Poll(1);
                          },
                          "byte 23 is ff"},
                    Fault{"ADeliveredByteMissingInTheMiddle",
                          [](Story& s) {
                            s.Poll(0);
                            s.Deliver(Sender::kNoise, {0x77});
                            s.Poll(1);
                          },
                          "byte 23 is 02"},
                    Fault{"AReplyInACleanWindowLoggedInTwoPieces",
                          [](Story& s) {
                            s.Poll(0);
                            std::vector<soak::LoggedLine>& lines = s.Lines();
                            const std::string reply =
                                support::HexEncode(Story::ReplyTo(fixtures::PollFrame(0)));
                            lines.back().text =
                                lines.back().text.substr(0, lines.back().text.find('=') + 1) +
                                reply.substr(0, 20);
                            s.Log("Rf:W:13<" + reply.substr(20));
                          },
                          "the reply to 01400000000c"},
                    Fault{"APollHeardThatQuorlDidNotLogAsSent",
                          [](Story& s) {
                            s.Poll(0);
                            s.Heard(fixtures::PollFrame(1));
                          },
                          "quorl did not log as sent"},
                    Fault{"APollHeardOtherThanLoggedAsSent",
                          [](Story& s) {
                            s.Poll(0);
                            s.Lines()[3].text.replace(s.Lines()[3].text.size() - 12, 12,
                                                      "024000000048");
                          },
                          "was logged as sent as 024000000048"},
                    Fault{"BytesHeardThatAreNoRequest",
                          [](Story& s) {
                            s.Poll(0);
                            s.Heard({0x13, 0x37}, false);
                          },
                          "which is no request"},
                    Fault{"QuorlBackWithoutAPlugIn",
                          [](Story& s) {
                            s.Poll(0);
                            s.Log("OpenCom:Lost:read /tmp/bus: the device is gone");
                            s.Log("OpenCom:Back:&{/tmp/bus 9600 5ms}");
                          },
                          "quorl had the port 2 times, the simulator plugged it in 1 times"}),
    [](const auto& info) { return info.param.name; });

// The port pulled out with bytes still in its input: counted, not a loss;
// bytes delivered to the next pseudo-terminal belong to the next time quorl
// has the port.
TEST(SoakBusCheck, BytesStillQueuedWhenThePortWentAreCounted) {
  Story story;
  story.Poll(0);
  story.Deliver(Sender::kNoise, {0x01, 0x02, 0x03});
  story.Unplug();
  story.Replug();
  story.Poll(1);
  const soak::BusFindings f = Check(story);
  EXPECT_TRUE(f.row.Passed()) << f.row.faults.front();
  EXPECT_NE(f.row.figures.find("but 3 still queued when the port was pulled"), std::string::npos)
      << f.row.figures;
  EXPECT_EQ(f.agreed, (std::vector<std::size_t>{23, 23}));
}

// A poll written late, its reply over after its window may have closed
// (the window opens before the write): logged in two pieces, not judged.
TEST(SoakBusCheck, AReplyOverAfterItsWindowCouldHaveClosedIsNotJudged) {
  Story story;
  story.Poll(0);
  story.Poll(1, true, 70'000);
  std::vector<soak::LoggedLine>& lines = story.Lines();
  const std::string reply = support::HexEncode(Story::ReplyTo(fixtures::PollFrame(1)));
  lines.back().text =
      lines.back().text.substr(0, lines.back().text.find('=') + 1) + reply.substr(0, 42);
  story.Log("Rf:W:2<" + reply.substr(42));
  story.Poll(2);
  const soak::BusFindings f = Check(story);
  EXPECT_TRUE(f.row.Passed()) << f.row.faults.front();
  EXPECT_EQ(f.clean.size(), 2u);
  EXPECT_NE(f.row.figures.find("1 replies ended more than 95 ms after their tick"),
            std::string::npos)
      << f.row.figures;
}

// Noise right behind a reply may be collected with it: that window is not
// judged, the bytes still are.
TEST(SoakBusCheck, AWindowWithOtherBytesInItIsNotJudged) {
  Story story;
  story.Poll(0);
  std::vector<soak::LoggedLine>& lines = story.Lines();
  lines.pop_back();      // the reply line, logged again below with the noise in it
  story.Wait(-150'000);  // back to 50 ms after the reply
  story.Deliver(Sender::kNoise, {0xab});
  story.Log("Rc:O:0140=" + support::HexEncode(Story::ReplyTo(fixtures::PollFrame(0))) + "ab");
  const soak::BusFindings f = Check(story);
  EXPECT_TRUE(f.row.Passed()) << f.row.faults.front();
  EXPECT_TRUE(f.clean.empty());
  EXPECT_NE(f.row.figures.find("1 held other bytes too"), std::string::npos) << f.row.figures;
}

}  // namespace
