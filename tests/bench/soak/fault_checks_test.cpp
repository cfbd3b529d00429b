// The soak's fault checks against made-up runs: unplugs seen lost and back,
// conflicts begun and cleared as quorl's rules say, outages as gaps.
#include "bench/soak/fault_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "bench/soak/bus_check.h"
#include "tests/bench/soak/check_row_expect.h"
#include "tests/bench/soak/soak_story.h"

namespace {

using bussim::Sender;
using soak_test::Story;

// Picks the check whose row a case looks at.
enum class Which { kUnplugs, kConflicts, kOutages };

// Ends the story, takes its record and log, and runs the one check asked for. The bus check runs
// in each case, but only the conflict check takes its findings.
soak::CheckRow Check(Story& story, Which which) {
  story.Stop();
  const soak::BusRecord record = story.Record();
  const soak::QuorlLog log(story.Lines());
  const soak::BusFindings bus = soak::CheckNothingLost(record, log);
  switch (which) {
    case Which::kUnplugs:
      return soak::CheckUnplugs(record, log);
    case Which::kConflicts:
      return soak::CheckConflicts(record, log, bus);
    case Which::kOutages:
      // Leaves the switch for the return below, so the function ends in a return without needing a
      // default label.
      break;
  }
  return soak::CheckOutages(record, log);
}

// The line of the story's log that holds `text`.
soak::LoggedLine& LineWith(Story& story, const std::string& text) {
  auto& lines = story.Lines();
  const auto it = std::find_if(lines.begin(), lines.end(), [&](const soak::LoggedLine& l) {
    return l.text.find(text) != std::string::npos;
  });
  EXPECT_NE(it, lines.end()) << text;
  // A reference into the story's own lines, so a case can move a line's arrival and Check will see
  // the change.
  return *it;
}

// Takes out the first line that holds `text` and leaves later matches alone. The simulator's
// record keeps the event, so log and record then disagree.
void Drop(Story& story, const std::string& text) {
  auto& lines = story.Lines();
  lines.erase(std::find_if(lines.begin(), lines.end(), [&](const soak::LoggedLine& l) {
    return l.text.find(text) != std::string::npos;
  }));
}

// One made-up run: `tell` builds the story, `which` picks the check, and `seen` is the text its
// row has to show. Cases that leave `passes` out expect the check to fail.
struct FaultCase {
  std::string name;
  Which which;
  std::function<void(Story&)> tell;
  std::string seen;  // in the figures when it passes, in a fault when it fails
  bool passes = false;
};
// GoogleTest finds this by argument lookup and shows the case's name instead of the raw bytes of
// the struct.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class SoakFaultChecks : public testing::TestWithParam<FaultCase> {};

TEST_P(SoakFaultChecks, SayWhatTheySaw) {
  const FaultCase& c = GetParam();
  Story story;
  c.tell(story);
  // For a failing case ExpectRow searches only the first fault, so `seen` has to come from that
  // one.
  soak_test::ExpectRow(Check(story, c.which), c.passes, c.seen);
}

// One unplug and one plug-in between two polls. The passing case uses it as it is; the failing
// ones change the finished log afterwards.
void Unplugged(Story& s) {
  s.Poll(0);
  s.Unplug();
  s.Replug();
  s.Poll(1);
}

// A conflict begun by the second master's command in burst 1 (burst 2 goes
// by without one), then `clear` tells how it ends.
void Conflicted(Story& s, const std::function<void(Story&)>& clear) {
  // `clear` runs between the conflict and the last poll, so its waits set how long the conflict
  // lasts.
  s.Poll(0);
  s.Conflict(1);
  clear(s);
  s.Poll(1);
}

// The three groups below run the same test body, and the prefix (Unplugs, Conflicts, Outages)
// keeps their names apart.
INSTANTIATE_TEST_SUITE_P(
    Unplugs, SoakFaultChecks,
    testing::Values(
        FaultCase{
            "EachSeenLostAndBack", Which::kUnplugs, Unplugged,
            "1 unplugs: 1 OpenCom:Lost: lines, 1–1 ms after the unplug; 1 OpenCom:Back: lines, "
            "300–300 ms after the plug-in",
            true},
        FaultCase{"OneNotSeenLost", Which::kUnplugs,
                  [](Story& s) {
                    Unplugged(s);
                    // The record still holds the unplug, which is why the fault counts 1 unplug
                    // against 0 lines.
                    Drop(s, "OpenCom:Lost:");
                  },
                  "1 unplugs, 0 OpenCom:Lost: lines"},
        FaultCase{"OneNotSeenBack", Which::kUnplugs,
                  [](Story& s) {
                    Unplugged(s);
                    Drop(s, "OpenCom:Back:");
                  },
                  "1 plug-ins, 0 OpenCom:Back: lines"},
        FaultCase{"LostBeforeTheUnplug", Which::kUnplugs,
                  [](Story& s) {
                    Unplugged(s);
                    LineWith(s, "OpenCom:Lost:").arrived -= 5'000;
                  },
                  "unplug 1: line"},
        FaultCase{"BackBeforeThePlugIn", Which::kUnplugs,
                  [](Story& s) {
                    Unplugged(s);
                    // The line normally comes 300 ms after the plug-in, so 400 ms earlier puts it
                    // 100 ms before.
                    LineWith(s, "OpenCom:Back:").arrived -= 400'000;
                  },
                  "plug-in 1: line"}),
    [](const auto& info) { return info.param.name; });

// The waits are in microseconds and place the clearing around the second of quiet that ends a
// conflict: 1.1 s passes, no wait at all is too soon and 3.5 s is too late. A further command or a
// lost port changes what the time is counted from.
INSTANTIATE_TEST_SUITE_P(
    Conflicts, SoakFaultChecks,
    testing::Values(
        FaultCase{
            "ClearedASecondAfterTheLastCommand", Which::kConflicts,
            [](Story& s) {
              Conflicted(s, [](Story& c) {
                c.Wait(1'100'000);
                c.Cleared();
              });
            },
            "1 of the second master's 1 bursts led to a conflict; begun by its command 1 times",
            true},
        FaultCase{"ClearedOnceThePortWasBack", Which::kConflicts,
                  [](Story& s) {
                    Conflicted(s, [](Story& c) {
                      c.Unplug();
                      // These 3 s pass without a port. The clearing is therefore counted under the
                      // port's return and not as a second after the last command.
                      c.Wait(3'000'000);
                      c.Replug();
                      c.Cleared();
                    });
                  },
                  "1 at the first quiet read once the port was back", true},
        FaultCase{"ClearedTooSoon", Which::kConflicts,
                  [](Story& s) { Conflicted(s, [](Story& c) { c.Cleared(); }); }, "came 0 s after"},
        FaultCase{"ClearedTooLate", Which::kConflicts,
                  [](Story& s) {
                    Conflicted(s, [](Story& c) {
                      c.Wait(3'500'000);
                      c.Cleared();
                    });
                  },
                  "after the last read that began with a command"},
        FaultCase{"ALaterCommandPutsTheClearingOff", Which::kConflicts,
                  [](Story& s) {
                    Conflicted(s, [](Story& c) {
                      c.Wait(800'000);
                      // This reply counts as a command and starts the second anew. The clearing
                      // comes some 1.9 s after the first command but about 1.1 s after this one,
                      // hence "after 1 s" in the figures.
                      c.Listen(Sender::kDevice, Story::ReplyTo(fixtures::PollFrame(2)));
                      c.Wait(1'100'000);
                      c.Cleared();
                    });
                  },
                  "cleared 1 after 1 s", true},
        FaultCase{"AConflictAfterAReadThatIsNoCommand", Which::kConflicts,
                  [](Story& s) {
                    s.Poll(0);
                    // A read that starts with 03 40 does not count as a command, so the conflict
                    // logged next has nothing that could have begun it.
                    s.Listen(Sender::kNoise, {0x03, 0x40});
                    s.Log("串口多主机并发冲突");
                  },
                  "follows no listening read that began with a command"}),
    [](const auto& info) { return info.param.name; });

// Device 2 out from just before its poll (frame 1) to just after.
void Out(Story& s, bool answeredMeanwhile, bool answeredAfter) {
  s.Poll(0);
  s.Outage(2, true);
  // The second argument says whether the poll gets its answer. False gives the silence an outage
  // should show; true is the answer that must not come.
  s.Poll(1, answeredMeanwhile);
  s.Outage(2, false);
  // Answered in each case, but not by device 2, or NotAnsweringAgain could not find that device
  // silent. Frame 3 decides whether it came back.
  s.Poll(2);
  s.Poll(3, answeredAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Outages, SoakFaultChecks,
    testing::Values(
        FaultCase{"AGapInThatDevicesAnswers", Which::kOutages,
                  [](Story& s) { Out(s, false, true); },
                  "1 polls of the device heard meanwhile, none answered; it answered again after 1",
                  true},
        FaultCase{"AnsweredWhileOut", Which::kOutages, [](Story& s) { Out(s, true, true); },
                  "device 2 was out, yet line"},
        FaultCase{"NotAnsweringAgain", Which::kOutages, [](Story& s) { Out(s, false, false); },
                  "device 2 answered none of quorl's polls between its outage 1 and the next"},
        FaultCase{"ThePortLostInItWithoutAnUnplug", Which::kOutages,
                  [](Story& s) {
                    s.Outage(2, true);
                    s.Poll(1, false);
                    // Only the log tells of this loss. With no Unplug in the story, the check
                    // finds 1 lost port against 0 unplugs within the outage.
                    s.Log("OpenCom:Lost:read /tmp/bus: the device is gone");
                    // Keeps the lost line clearly inside the outage, 100 ms before its end.
                    s.Wait(100'000);
                    s.Outage(2, false);
                  },
                  "quorl lost the port 1 times in outage 1, which held 0 unplugs"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
