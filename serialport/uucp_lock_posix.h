#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "serialport/exit_release.h"
#include "support/error.h"

// UUCP lock files: the convention by which the terminal programs of a POSIX
// system keep each other off a serial port. The file LCK..<name> in the lock
// folder holds the owner's process id in ASCII; while that process lives, the
// port is taken. Programs of that family use no other lock, so quorl takes
// theirs besides its own.
namespace serialport::detail {

// Where the platform's programs keep their lock files.
inline constexpr std::string_view kUucpLockFolder = "/var/lock";

// The lock file's name for a device path, as those programs name it: below
// /dev/ the rest of the path with '/' turned into '_' (/dev/ttyUSB0 gives
// LCK..ttyUSB0, /dev/pts/3 gives LCK..pts_3), elsewhere the last part of the
// path. A link is named for itself, not for the device it points to.
std::string UucpLockName(std::string_view devicePath);

// A lock file this process holds. It is removed by Release, when the object
// goes, or by a release at exit (ReleasePortsForExit), and only while it still
// names this process.
class UucpLock {
 public:
  struct Taken;

  UucpLock() = default;
  ~UucpLock() { Release(); }
  UucpLock(UucpLock&& other) noexcept;
  UucpLock& operator=(UucpLock&& other) noexcept;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Takes the lock for `devicePath` in `folder`. A lock whose owner stands
  // behind it refuses the port, naming the owner; a stale one (WhyStale in
  // uucp_lock_owner_posix.h) is removed and taken over, or, where this user
  // may not remove it, refuses the port saying whose it is and why it is
  // stale. Where the folder is missing or this process may not write there,
  // nothing is taken and nothing refused: the result holds no lock.
  static Taken Take(const std::string& folder, std::string_view devicePath);

  bool Held() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

  // Removes the file if it still names this process; holds nothing afterwards.
  void Release();

 private:
  UucpLock(std::string path, dev_t device, ino_t inode);

  std::string path_;  // empty: nothing held
  // Which file it is: a lock naming this process is held here only if it is this file.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::unique_ptr<ExitRelease> exitRelease_;
};

struct UucpLock::Taken {
  UucpLock lock;
  support::Error err;
};

}  // namespace serialport::detail
