#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace report {

// What a follower keeps of the file it reads, to tell later whether the file
// under its position is still the one it read: its first bytes (as log
// shippers know a file by its head) and the last bytes read before the
// position. A size alone cannot tell a grown file from one emptied and
// written past the old position again, or from one rewritten in place.
class FileFingerprint {
 public:
  static constexpr std::size_t kHeadBytes = 256;
  static constexpr std::size_t kTailBytes = 64;

  // Bytes read in order from where the last ones ended.
  void Add(std::string_view bytes);
  // Reading goes on elsewhere in the same file: `tail` is what lies before
  // the new position (its last kTailBytes are kept).
  void ReadOnAfter(std::string_view tail);
  // A new file, nothing of it read yet.
  void Clear();

  const std::string& Head() const { return head_; }
  const std::string& Tail() const { return tail_; }

 private:
  std::string head_;
  std::string tail_;
};

// What the file under a follower's position is now.
enum class FileChange {
  kSame,  // grown, or as it was: read on
  kCut,   // the same file (its head as it was) cut short or written over after
          // its head: read on from the position or the new end, whichever
          // comes first, so that no line is read twice
  kNew,   // another file, or the same one written over from its start: read
          // from its start
};

// Judges the file a follower has read `position` bytes of, by its `size` now
// and its bytes now where the fingerprint was taken: `headNow`, its first
// bytes (as many as the head holds, fewer when it is shorter); `tailNow`,
// the bytes before `position` (as many as the tail holds; any when the file
// is shorter than `position`).
FileChange JudgeFile(const FileFingerprint& read, std::uint64_t position, std::uint64_t size,
                     std::string_view headNow, std::string_view tailNow);

}  // namespace report
