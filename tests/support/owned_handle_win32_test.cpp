// Owned handles: what every owned handle keeps, and CreateFile's
// INVALID_HANDLE_VALUE is no handle, as null is.
#include "support/owned_handle_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "tests/support/owned_contract.h"

namespace {

struct HandleProbe {
  static HANDLE New() { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  static bool IsOpen(HANDLE handle) {
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != FALSE;
  }
  static void Close(HANDLE handle) { ::CloseHandle(handle); }
};

TEST(OwnedHandleTest, ClosedByItsLastOwnerOnly) {
  owned_contract::ClosedByItsLastOwnerOnly<support::OwnedHandle, HandleProbe>();
}

TEST(OwnedHandleTest, AFailedCreateIsNoHandle) {
  support::OwnedHandle failed(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(failed.Close());
  EXPECT_FALSE(support::OwnedHandle(nullptr));
}

}  // namespace
