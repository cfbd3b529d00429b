#pragma once

#include <gtest/gtest.h>

#include <utility>

// What every platform's owned handle keeps (support/owned.h), run by each
// platform's test on its own handles. `Probe` makes a fresh handle, tells
// whether one is open, and closes one by hand.
namespace owned_contract {

// A handle is closed once, by whoever owns it last; one given up by Release
// stays open.
template <class Owned, class Probe>
void ClosedByItsLastOwnerOnly() {
  auto handle = Probe::New();
  {
    Owned owned(handle);
    EXPECT_TRUE(owned);
    Owned moved(std::move(owned));
    EXPECT_FALSE(owned);
    EXPECT_EQ(moved.Get(), handle);
    EXPECT_TRUE(Probe::IsOpen(handle));
  }
  EXPECT_FALSE(Probe::IsOpen(handle));

  // Moved over another, the other is closed.
  const auto first = Probe::New();
  const auto second = Probe::New();
  {
    Owned kept(first);
    kept = Owned(second);
    EXPECT_FALSE(Probe::IsOpen(first));
    EXPECT_TRUE(Probe::IsOpen(second));
  }
  EXPECT_FALSE(Probe::IsOpen(second));

  handle = Probe::New();
  {
    Owned owned(handle);
    EXPECT_EQ(owned.Release(), handle);
    EXPECT_FALSE(owned);
  }
  EXPECT_TRUE(Probe::IsOpen(handle));
  Probe::Close(handle);

  Owned none;
  EXPECT_TRUE(none.Close()) << "nothing to close is no failure";
  handle = Probe::New();
  Owned closed(handle);
  EXPECT_TRUE(closed.Close());
  EXPECT_FALSE(Probe::IsOpen(handle));
  EXPECT_FALSE(closed);
}

}  // namespace owned_contract
