#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/error.h"

// A log file held open while it is followed, one source per platform. The
// follower tells rotation from growth by comparing the file it holds with the
// one its name stands for now.
namespace report {

// The same identity is the same file, whatever it is called now.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a name stands for at this moment.
struct NameState {
  enum class Kind {
    kMissing,
    kFile,    // a regular file: `identity` and `size` are set
    kFolder,  // an error to follow, as a file that cannot be read
    kPipe,    // a FIFO, or a pipe named as /dev/fd/N is
    kDevice,
    kSocket,
    kOther,  // anything else that is not a file
    kFailed,
  };
  Kind kind = Kind::kMissing;
  FileIdentity identity;
  std::uint64_t size = 0;
  support::Error error;  // kFailed: why it could not be looked at
};

NameState LookAtName(const std::string& path);

// The files (not folders) whose names `pattern` matches now, a `*` or `?` in
// its last part, as the platform's own commands match them: the shell's
// rules on POSIX, `dir`'s on Windows (where case does not matter). In no
// particular order; none when nothing matches or the folder is not there.
std::vector<std::string> FilesMatching(const std::string& pattern, support::Error* error);

// An open file, read on from where the last read ended. Held open, it does
// not keep a rotation from renaming or removing it.
class FollowedFile {
 public:
  struct Opened;
  // Never waits: a FIFO, a device or a socket is not opened at all.
  static Opened Open(const std::string& path);

  virtual ~FollowedFile() = default;

  // 0 at the end of what is written so far.
  virtual std::size_t Read(std::span<char> buffer, support::Error* error) = 0;
  // Reads at `offset`, leaving where the next Read starts as it was; fewer
  // bytes than asked at the end of the file.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<char> buffer,
                             support::Error* error) = 0;
  // The next Read starts at `offset`.
  virtual support::Error Seek(std::uint64_t offset) = 0;
  virtual FileIdentity Identity() const = 0;
  virtual std::uint64_t Size(support::Error* error) const = 0;
};

struct FollowedFile::Opened {
  std::unique_ptr<FollowedFile> file;
  // No such file (yet), or something that is not a file in its place
  // (`notAFile` says what): not an error for a follower, which waits.
  bool missing = false;
  NameState::Kind notAFile = NameState::Kind::kMissing;
  support::Error error;
};

}  // namespace report
