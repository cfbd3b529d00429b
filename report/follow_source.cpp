#include "report/follow_source.h"

#include <algorithm>

#include "report/followed_file.h"

namespace report {

namespace {

using Clock = std::chrono::steady_clock;

FollowRead Failed(support::Error error) {
  return {FollowRead::Kind::kFailed, 0, std::move(error)};
}

class FileFollower : public FollowSource {
 public:
  FileFollower(std::string path, StopRequest& stop, FileFollowTimes times)
      : path_(std::move(path)), stop_(stop), times_(times) {}

  FollowRead Read(std::span<char> buffer) override {
    if (!file_) {
      FollowedFile::Opened opened = FollowedFile::Open(path_);
      if (opened.missing)
        return {};
      if (opened.error)
        return Failed(std::move(opened.error));
      file_ = std::move(opened.file);
      offset_ = 0;
      lastBytes_ = Clock::now();
    }
    support::Error error;
    const std::size_t n = file_->Read(buffer, &error);
    if (error)
      return Failed(std::move(error));
    if (n == 0)
      return AtEnd();
    offset_ += n;
    lastBytes_ = Clock::now();
    return {FollowRead::Kind::kBytes, n, {}};
  }

  void Wait(std::chrono::milliseconds timeout) override {
    stop_.Sleep(std::min(timeout, times_.look));
  }

 private:
  // All that the held file has now is read: it may only be quiet, or have
  // been emptied, renamed or removed.
  FollowRead AtEnd() {
    support::Error error;
    const std::uint64_t size = file_->Size(&error);
    if (error)
      return Failed(std::move(error));
    if (size < offset_) {
      // Emptied in place (copytruncate): all it holds now is new.
      if (support::Error rewound = file_->Rewind())
        return Failed(std::move(rewound));
      offset_ = 0;
      return {FollowRead::Kind::kNewText, 0, {}};
    }
    const NameState name = LookAtName(path_);
    // A name that cannot be looked at says nothing about a rotation.
    if (name.kind == NameState::Kind::kFailed ||
        (name.kind == NameState::Kind::kFile && name.identity == file_->Identity()))
      return {};
    const bool newFileHasData = name.kind == NameState::Kind::kFile && name.size > 0;
    if (!newFileHasData && Clock::now() - lastBytes_ < times_.oldFileQuiet)
      return {};
    file_.reset();  // the next read opens what the name stands for now
    return {FollowRead::Kind::kNewText, 0, {}};
  }

  std::string path_;
  StopRequest& stop_;
  FileFollowTimes times_;
  std::unique_ptr<FollowedFile> file_;
  std::uint64_t offset_ = 0;  // how far the held file has been read
  Clock::time_point lastBytes_;
};

}  // namespace

std::unique_ptr<FollowSource> FollowFile(std::string path, StopRequest& stop,
                                         FileFollowTimes times) {
  return std::make_unique<FileFollower>(std::move(path), stop, times);
}

}  // namespace report
