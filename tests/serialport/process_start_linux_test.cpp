// When a process started, as read from Linux's /proc, against the wall clock
// read around its start.
#include "serialport/process_start.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "tests/common/process_ids.h"

namespace {

using namespace std::chrono_literals;
using serialport::detail::ProcessStart;
using serialport::detail::ProcessStartTime;

// A command name with the spaces and parentheses that throw off a reader
// counting fields from the start of the line.
constexpr const char* kAwkwardName = "a) 1 2 3 4 (b";

TEST(ProcessStartTime, OfAProcessJustStartedWithAnAwkwardName) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const auto before = std::chrono::system_clock::now();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_NAME, kAwkwardName);
    if (::write(ready[1], "r", 1) != 1)
      ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char told = 0;
  ASSERT_EQ(::read(ready[0], &told, 1), 1);
  const std::optional<ProcessStart> start = ProcessStartTime(child);
  const auto after = std::chrono::system_clock::now();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  ASSERT_TRUE(start.has_value());
  // The boot time is whole seconds, cut, and moves as the clock is set.
  EXPECT_GE(start->started, before - 2s);
  EXPECT_LE(start->started, after + 1s);
  EXPECT_LT(start->booted, start->started);
}

TEST(ProcessStartTime, NothingForAProcessThatIsGone) {
  EXPECT_FALSE(ProcessStartTime(fixtures::EndedProcessId()).has_value());
}

}  // namespace
