// Giving up the held ports for a process about to end.
#include "serialport/exit_release.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "serialport/port.h"
#include "tests/common/port_observer.h"
#include "tests/common/pty_pair.h"
#include "tests/serialport/port_test_support.h"

namespace {

using serialport::ReleasePortsForExit;
using serialport::detail::ExitRelease;

TEST(ExitRelease, RunsEachLivingEntryOnce) {
  int first = 0;
  int second = 0;
  int gone = 0;
  ExitRelease a([&] { ++first; });
  {
    ExitRelease b([&] { ++gone; });
  }
  ExitRelease c([&] { ++second; });

  ReleasePortsForExit();
  ReleasePortsForExit();

  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(gone, 0);
}

// As at close: a port's device, registered after its lock file, goes first,
// so that whoever sees the file gone finds the device free.
TEST(ExitRelease, WhatWasTakenLastIsGivenUpFirst) {
  std::vector<std::string> order;
  ExitRelease lockFile([&] { order.emplace_back("lock file"); });
  ExitRelease device([&] { order.emplace_back("device"); });
  ExitRelease secondPort([&] { order.emplace_back("second port"); });

  ReleasePortsForExit();

  EXPECT_EQ(order, (std::vector<std::string>{"second port", "device", "lock file"}));
}

// Ports opened and closed on other threads meanwhile, as detection does.
TEST(ExitRelease, EntriesComeAndGoWhileTheReleaseRuns) {
  std::atomic<bool> stop{false};
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  threads.reserve(2);
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (!stop) {
        auto entry = std::make_unique<ExitRelease>([&] { ++released; });
        std::this_thread::yield();
      }
    });
  }
  // Until some entry has been met, for the case to mean something.
  for (int i = 0; i < 200 || (released == 0 && i < 10'000'000); ++i)
    ReleasePortsForExit();
  stop = true;
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_GT(released.load(), 0) << "no entry was ever seen: the test proved nothing";
}

TEST(ExitRelease, OpenPortGivesUpExclusiveUseAndStillWorks) {
  fixtures::PtyPair pty;
  auto port = port_test::OpenOrFail(port_test::Config(pty.SlavePath()));
  ASSERT_NE(port, nullptr);
  fixtures::PortObserver observer(pty.SlavePath());
  ASSERT_TRUE(observer.IsOpen());
  ASSERT_EQ(observer.ExclusiveMode(), 1);
  ASSERT_FALSE(observer.LockIsFree());

  ReleasePortsForExit();

  EXPECT_EQ(observer.ExclusiveMode(), 0);
  EXPECT_TRUE(observer.LockIsFree());
  // The descriptor stays for the system to close: calls under way go on.
  const support::Bytes frame = {0x01, 0x40};
  EXPECT_FALSE(port->Write(frame).err);
  EXPECT_EQ(pty.Read(frame.size(), std::chrono::seconds(5)), frame);
  EXPECT_FALSE(port->Close());
}

}  // namespace
