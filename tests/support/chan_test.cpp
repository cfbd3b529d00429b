#include "support/chan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::Chan;
using support::Select;

// Long enough that a sender wrongly released would have returned; only ever
// used to show that something did NOT happen.
constexpr auto kSettle = 50ms;

// Calls `poll` until it yields a value or `timeout` passes.
template <class F>
auto PollUntil(F poll, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto got = poll();
  while (!got && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    got = poll();
  }
  return got;
}

// Sends `item` on a thread of its own; the result says whether Send succeeded.
std::future<bool> SendInBackground(Chan<int>& ch, int item) {
  return std::async(std::launch::async, [&ch, item] { return ch.Send(item); });
}

// True when `send` is still waiting after a settle time.
bool StillWaiting(std::future<bool>& send) {
  return send.wait_for(kSettle) == std::future_status::timeout;
}

TEST(Chan, RendezvousSendReturnsOnlyOnceTaken) {
  Chan<int> ch;
  auto send = SendInBackground(ch, 7);
  EXPECT_TRUE(StillWaiting(send));
  EXPECT_EQ(ch.Recv(), 7);
  EXPECT_TRUE(send.get());
}

TEST(Chan, TryRecvTakesOnlyFromASenderWaitingNow) {
  Chan<int> ch;
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
  auto send = SendInBackground(ch, 1);
  EXPECT_EQ(PollUntil([&] { return ch.TryRecv(); }, 5000ms), 1);
  EXPECT_TRUE(send.get());
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
}

TEST(Chan, BufferedQueueKeepsOrderAndBlocksOnlyWhenFull) {
  Chan<int> ch(2);
  EXPECT_TRUE(ch.Send(1));
  EXPECT_TRUE(ch.Send(2));
  auto send = SendInBackground(ch, 3);
  EXPECT_TRUE(StillWaiting(send));
  EXPECT_EQ(ch.Recv(), 1);  // frees a slot: the waiting sender moves in behind 2
  EXPECT_TRUE(send.get());
  EXPECT_EQ(ch.TryRecv(), 2);
  EXPECT_EQ(ch.TryRecv(), 3);
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
}

TEST(Chan, CloseEndsEveryWait) {
  Chan<int> sendSide;
  Chan<int> recvSide(sendSide.hub(), 0);
  auto send = SendInBackground(sendSide, 1);
  std::jthread receiver([&] { EXPECT_EQ(recvSide.Recv(), std::nullopt); });
  std::jthread selecting([&] {
    EXPECT_FALSE(Select(recvSide.hub()).Recv(recvSide, [](int) { ADD_FAILURE(); }).Wait());
  });
  std::this_thread::sleep_for(kSettle);
  sendSide.Close();
  recvSide.Close();
  EXPECT_FALSE(send.get());
  receiver.join();
  selecting.join();
  EXPECT_FALSE(sendSide.Send(2));
  EXPECT_EQ(sendSide.TryRecv(), std::nullopt);
}

TEST(Chan, ClosedBufferedQueueStillGivesWhatItHolds) {
  Chan<int> ch(2);
  ASSERT_TRUE(ch.Send(4));
  ch.Close();
  EXPECT_EQ(ch.Recv(), 4);
  EXPECT_EQ(ch.Recv(), std::nullopt);
}

TEST(Select, TakesExactlyOneOfSeveralReadyCases) {
  auto hub = std::make_shared<support::Hub>();
  Chan<int> a(hub, 1);
  Chan<int> b(hub, 1);
  ASSERT_TRUE(a.Send(1));
  ASSERT_TRUE(b.Send(2));
  std::vector<int> taken;
  auto onItem = [&](int v) { taken.push_back(v); };
  bool dueRan = false;
  ASSERT_TRUE(Select(hub)
                  .Recv(a, onItem)
                  .Recv(b, onItem)
                  .At(std::chrono::steady_clock::now() - 1s, [&] { dueRan = true; })
                  .Wait());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_FALSE(dueRan);  // a ready queue goes before a passed deadline
  // The other item is still there.
  EXPECT_EQ(taken[0] == 1 ? b.TryRecv() : a.TryRecv(), taken[0] == 1 ? 2 : 1);
}

TEST(Select, DeadlineEndsTheWaitWhenNothingIsReady) {
  Chan<int> ch;
  bool dueRan = false;
  ASSERT_TRUE(Select(ch.hub())
                  .Recv(ch, [](int) { ADD_FAILURE(); })
                  .At(std::chrono::steady_clock::now() + 20ms, [&] { dueRan = true; })
                  .Wait());
  EXPECT_TRUE(dueRan);
}

TEST(Select, SendNotTakenIsWithdrawnAndNeverDelivered) {
  Chan<int> ch;
  bool sent = false;
  bool dueRan = false;
  ASSERT_TRUE(Select(ch.hub())
                  .Send(ch, 5, [&] { sent = true; })
                  .At(std::chrono::steady_clock::now() + 20ms, [&] { dueRan = true; })
                  .Wait());
  EXPECT_TRUE(dueRan);
  EXPECT_FALSE(sent);
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
}

TEST(Select, SendTakenByABlockedReceiver) {
  Chan<int> ch;
  Chan<int> other(ch.hub(), 0);
  auto received = std::async(std::launch::async, [&] { return ch.Recv(); });
  bool sent = false;
  ASSERT_TRUE(Select(ch.hub())
                  .Send(ch, 5, [&] { sent = true; })
                  .Recv(other, [](int) { ADD_FAILURE(); })
                  .Wait());
  EXPECT_TRUE(sent);
  EXPECT_EQ(received.get(), 5);
}

TEST(Select, SendToABufferedQueueWithRoomGoesAtOnce) {
  Chan<int> ch(1);
  bool sent = false;
  ASSERT_TRUE(Select(ch.hub()).Send(ch, 8, [&] { sent = true; }).Wait());
  EXPECT_TRUE(sent);
  EXPECT_EQ(ch.TryRecv(), 8);
}

TEST(Select, SendToAClosedQueueEndsTheWait) {
  Chan<int> ch;
  ch.Close();
  EXPECT_FALSE(Select(ch.hub()).Send(ch, 1, [] { ADD_FAILURE(); }).Wait());
}

// The pattern that keeps two rendezvous from holding each other up: while
// waiting to hand over its item, one side keeps taking what the other sends.
TEST(Select, RepeatedWaitTakesNoticesInOrderUntilTheSendGoes) {
  Chan<int> items;
  Chan<int> notices(items.hub(), 0);
  std::jthread other([&] {
    EXPECT_TRUE(notices.Send(1));
    EXPECT_TRUE(notices.Send(2));
    EXPECT_EQ(items.Recv(), 42);
  });
  std::vector<int> logged;
  bool sent = false;
  Select handOver(items.hub());
  handOver.Send(items, 42, [&] { sent = true; }).Recv(notices, [&](int n) { logged.push_back(n); });
  while (!sent)
    ASSERT_TRUE(handOver.Wait());
  other.join();
  EXPECT_EQ(logged, (std::vector<int>{1, 2}));
}

// Every send a Select reports is received exactly once, and no withdrawn item
// is ever received: a send taken just as the deadline passes must not be
// reported as not sent.
TEST(SelectStress, SendAgainstDeadlineIsNeverLostOrDuplicated) {
  constexpr int kItems = 5000;
  Chan<int> ch;
  std::vector<int> reported;
  std::vector<int> received;
  std::atomic<bool> done{false};
  std::jthread receiver([&] {
    while (!done) {
      if (auto v = ch.TryRecv())
        received.push_back(*v);
    }
  });
  for (int i = 0; i < kItems; ++i) {
    Select(ch.hub())
        .Send(ch, i, [&, i] { reported.push_back(i); })
        .At(std::chrono::steady_clock::now() + 20us, [] {})
        .Wait();
  }
  done = true;
  receiver.join();
  EXPECT_EQ(received, reported);
  EXPECT_FALSE(reported.empty());
}

// Both sides at their rendezvous at once, many times over: nothing hangs,
// every item and every notice arrives once and in order.
TEST(SelectStress, CrossedRendezvousNeverHoldEachOtherUp) {
  constexpr int kItems = 5000;
  Chan<int> items;
  Chan<int> notices(items.hub(), 0);
  std::vector<int> received;
  int noticesSent = 0;
  std::jthread listener([&] {
    for (;;) {
      if (auto v = items.TryRecv())
        received.push_back(*v);
      if (!notices.Send(noticesSent))
        return;
      ++noticesSent;
    }
  });
  std::vector<int> logged;
  auto poller = std::async(std::launch::async, [&] {
    for (int i = 0; i < kItems; ++i) {
      bool sent = false;
      Select handOver(items.hub());
      handOver.Send(items, i, [&] { sent = true; }).Recv(notices, [&](int n) {
        logged.push_back(n);
      });
      while (!sent)
        if (!handOver.Wait())
          return;
    }
  });
  const bool finished = poller.wait_for(60s) == std::future_status::ready;
  EXPECT_TRUE(finished) << "hand-over stalled after " << logged.size() << " notices";
  items.Close();  // also frees both sides should they be stuck
  notices.Close();
  poller.wait();
  listener.join();
  std::vector<int> want(kItems);
  for (int i = 0; i < kItems; ++i)
    want[i] = i;
  EXPECT_EQ(received, want);
  ASSERT_EQ(static_cast<int>(logged.size()), noticesSent);
  for (int n = 0; n < noticesSent; ++n)
    ASSERT_EQ(logged[n], n);
}

}  // namespace
