#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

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
  enum class Kind { kMissing, kFile, kFailed };
  Kind kind = Kind::kMissing;
  FileIdentity identity;
  std::uint64_t size = 0;
  support::Error error;  // kFailed: why it could not be looked at
};

NameState LookAtName(const std::string& path);

// An open file, read on from where the last read ended. Held open, it does
// not keep a rotation from renaming or removing it.
class FollowedFile {
 public:
  struct Opened;
  static Opened Open(const std::string& path);

  virtual ~FollowedFile() = default;

  // 0 at the end of what is written so far.
  virtual std::size_t Read(std::span<char> buffer, support::Error* error) = 0;
  // Reads from the start again (the file was emptied in place).
  virtual support::Error Rewind() = 0;
  virtual FileIdentity Identity() const = 0;
  virtual std::uint64_t Size(support::Error* error) const = 0;
};

struct FollowedFile::Opened {
  std::unique_ptr<FollowedFile> file;
  bool missing = false;  // no such file (yet): not an error for a follower
  support::Error error;
};

}  // namespace report
