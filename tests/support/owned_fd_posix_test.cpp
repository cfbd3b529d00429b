// Owned descriptors: what every owned handle keeps, and a close the system
// refuses is told and lets go all the same.
#include "support/owned_fd_posix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/owned_contract.h"

namespace {

struct FdProbe {
  // One end of a pipe, the other closed at once.
  static int New() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    return fds[0];
  }
  static bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }
  static void Close(int fd) { ::close(fd); }
};

TEST(OwnedFdTest, ClosedByItsLastOwnerOnly) {
  owned_contract::ClosedByItsLastOwnerOnly<support::OwnedFd, FdProbe>();
}

TEST(OwnedFdTest, CloseSaysWhenTheSystemRefusedAndLetsGoEitherWay) {
  const int fd = FdProbe::New();
  support::OwnedFd owned(fd);
  ::close(fd);  // behind its back
  errno = 0;
  EXPECT_FALSE(owned.Close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(owned);
  EXPECT_TRUE(owned.Close());
}

}  // namespace
