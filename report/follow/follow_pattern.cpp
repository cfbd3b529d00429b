#include "report/follow/follow_pattern.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "report/follow/file_watch.h"

namespace report {

namespace {

// The first file of `files` whose name sorts after `after`.
std::optional<std::string> NextFile(std::vector<std::string> files, const std::string& after) {
  std::optional<std::string> next;
  for (std::string& file : files) {
    if (file > after && (!next || file < *next))
      next = std::move(file);
  }
  return next;
}

class PatternFollower : public FollowSource {
 public:
  PatternFollower(std::string pattern, StopRequest& stop, FileFollowTimes times, FileLister list)
      : pattern_(std::move(pattern)), stop_(stop), times_(times), list_(std::move(list)) {
    noFileYet_.emplace(pattern_);
  }

  FollowRead Read(std::span<char> buffer) override {
    support::Error error;
    if (!file_) {
      const std::optional<std::string> first = NextFile(list_(pattern_, &error), "");
      if (error)
        return {FollowRead::Kind::kFailed, 0, std::move(error)};
      if (!first)
        return {};
      Begin(*first);
    }
    for (;;) {
      FollowRead read = file_->Read(buffer);
      if (read.kind != FollowRead::Kind::kNothingNew)
        return read;
      if (next_) {
        Begin(*std::exchange(next_, std::nullopt));
        return {FollowRead::Kind::kNewText, 0, {}};
      }
      next_ = NextFile(list_(pattern_, &error), name_);
      if (error)
        return {FollowRead::Kind::kFailed, 0, std::move(error)};
      if (!next_)
        return read;
      // A later file is there: what was written to this one before it came
      // may have come after the read that found its end, and is read first.
    }
  }

  void Wait(std::chrono::milliseconds timeout) override {
    if (file_)
      file_->Wait(timeout);
    else
      noFileYet_->Wait(std::min(timeout, times_.look), stop_);
  }

 private:
  void Begin(const std::string& name) {
    name_ = name;
    file_ = FollowFile(name, stop_, times_);
    noFileYet_.reset();  // the file's follower watches the folder from now on
  }

  std::string pattern_;
  StopRequest& stop_;
  FileFollowTimes times_;
  FileLister list_;
  std::optional<FileWatch> noFileYet_;  // wakes the wait for a first file
  std::string name_;                    // of the file followed
  std::unique_ptr<FollowSource> file_;
  std::optional<std::string> next_;  // to go on to once `file_` has nothing new
};

}  // namespace

bool IsNamePattern(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

std::unique_ptr<FollowSource> FollowPattern(std::string pattern, StopRequest& stop,
                                            FileFollowTimes times, FileLister list) {
  return std::make_unique<PatternFollower>(std::move(pattern), stop, times, std::move(list));
}

std::uint64_t PatternSize(const std::string& pattern) {
  support::Error ignored;  // the follower says why, at its first read
  std::uint64_t size = 0;
  for (const std::string& file : FilesMatching(pattern, &ignored))
    size += LookAtName(file).size;
  return size;
}

}  // namespace report
