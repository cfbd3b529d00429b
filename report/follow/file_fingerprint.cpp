#include "report/follow/file_fingerprint.h"

#include <algorithm>

namespace report {

namespace {

// Whether a file that begins with `now` still begins as `head` did. A file
// cut short keeps only part of its head; that part must reach past the first
// line's end (a line of quorl's carries its time to the second), or an empty
// or barely written new file would pass for the old one.
bool SameHead(std::string_view head, std::string_view now) {
  if (now.empty() || now.size() > head.size() || head.substr(0, now.size()) != now)
    return false;
  const std::size_t firstLineEnd = head.find('\n');
  return now.size() == head.size() ||
         (firstLineEnd != std::string_view::npos && firstLineEnd < now.size());
}

}  // namespace

void FileFingerprint::Add(std::string_view bytes) {
  if (head_.size() < kHeadBytes)
    head_.append(bytes.substr(0, kHeadBytes - head_.size()));
  if (bytes.size() >= kTailBytes) {
    tail_.assign(bytes.substr(bytes.size() - kTailBytes));
    return;
  }
  tail_.append(bytes);
  if (tail_.size() > kTailBytes)
    tail_.erase(0, tail_.size() - kTailBytes);
}

void FileFingerprint::ReadOnAfter(std::string_view tail) {
  tail_.assign(tail.substr(tail.size() - std::min(tail.size(), kTailBytes)));
}

void FileFingerprint::Clear() {
  head_.clear();
  tail_.clear();
}

FileChange JudgeFile(const FileFingerprint& read, std::uint64_t position, std::uint64_t size,
                     std::string_view headNow, std::string_view tailNow) {
  if (position == 0)
    return FileChange::kSame;  // nothing read yet: whatever is there is new
  if (size >= position && tailNow == read.Tail())
    return FileChange::kSame;
  return SameHead(read.Head(), headNow) ? FileChange::kCut : FileChange::kNew;
}

}  // namespace report
