#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

// Who stands behind a UUCP lock file that is already there, and when nobody
// does, why: the judgement by which a taker may remove it.
namespace serialport::detail {

// A lock file as found.
struct FoundLock {
  bool exists = false;         // false: no file (any more)
  std::optional<pid_t> pid;    // the process it names, in any form other programs write
  bool holdsNoDigits = false;  // a plain file read whole, empty or with no digit in it
  struct stat status {};       // of the file read: owner, last write, device and inode
};

// Reads the lock file at `path`. Forms taken: the process id in ASCII, with
// or without blanks around it, and optionally followed by a blank and more
// words (a program's or a user's name); or, in a file of exactly an int's
// size that is not text, the id as a binary int (older programs).
FoundLock ReadLockFile(const std::string& path);

// Why `lock`, the lock of the device at `devicePath`, is stale (its text, for
// a message), or nothing while its owner may still stand behind it.
// `heldHere`: this process holds that very file. Stale are: a file naming a
// process that is gone; one naming a live process that does not have the
// device open and started clearly after the file was last written (its id
// went to another process after the owner died without removing it); one
// naming this process that this process does not hold (a restart that got its
// old id back); and one with no digits in it that has stood longer than a
// writer needs to fill it. A live owner that has the device open, or whose
// descriptors cannot be read, stands behind its lock whatever the times say.
std::optional<std::string> WhyStale(const FoundLock& lock, const std::string& devicePath,
                                    bool heldHere, std::chrono::system_clock::time_point now);

}  // namespace serialport::detail
