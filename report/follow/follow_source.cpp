#include "report/follow/follow_source.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "report/follow/file_fingerprint.h"
#include "report/follow/file_watch.h"
#include "report/follow/followed_file.h"

namespace report {

namespace {

using Clock = std::chrono::steady_clock;

FollowRead Failed(support::Error error) {
  return {FollowRead::Kind::kFailed, 0, std::move(error)};
}

// What stands under the name, in words; nothing for a file, a folder or nothing.
const char* NotAFileText(NameState::Kind kind) {
  switch (kind) {
    case NameState::Kind::kPipe:
      return "a FIFO, not a file";
    case NameState::Kind::kDevice:
      return "a device, not a file";
    case NameState::Kind::kSocket:
      return "a socket, not a file";
    case NameState::Kind::kOther:
      return "not a file";
    default:
      return nullptr;
  }
}

class FileFollower : public FollowSource {
 public:
  FileFollower(std::string path, StopRequest& stop, FileFollowTimes times)
      : path_(std::move(path)), stop_(stop), times_(times), watch_(path_) {}

  FollowRead Read(std::span<char> buffer) override {
    if (!file_) {
      FollowedFile::Opened opened = FollowedFile::Open(path_);
      if (opened.error)
        return Failed(std::move(opened.error));
      if (!opened.file)
        return Tell(opened.notAFile);
      file_ = std::move(opened.file);
      offset_ = 0;
      read_.Clear();
      told_ = NameState::Kind::kMissing;
      lastBytes_ = Clock::now();
      watch_.WatchFile();
    }
    // Whatever came before this read, a wait or a read that reached the end,
    // the file may have been replaced since: the caller may have been held up.
    if (std::optional<FollowRead> changed = CheckPosition())
      return std::move(*changed);
    support::Error error;
    const std::size_t n = file_->Read(buffer, &error);
    if (error)
      return Failed(std::move(error));
    if (n == 0)
      return AtEnd();
    offset_ += n;
    read_.Add(std::string_view(buffer.data(), n));
    lastBytes_ = Clock::now();
    return {FollowRead::Kind::kBytes, n, {}};
  }

  void Wait(std::chrono::milliseconds timeout) override {
    watch_.Wait(std::min(timeout, times_.look), stop_);
  }

 private:
  // Before reading on: whether what lies before the position is still what
  // was read. Nothing when it is; otherwise what to hand over first.
  std::optional<FollowRead> CheckPosition() {
    if (offset_ == 0)
      return std::nullopt;
    support::Error error;
    const std::uint64_t size = file_->Size(&error);
    const std::string head = BytesAt(0, std::min<std::uint64_t>(size, read_.Head().size()), &error);
    const std::size_t tailSize = read_.Tail().size();
    const std::string tail = size >= offset_ ? BytesAt(offset_ - tailSize, tailSize, &error) : "";
    if (error)
      return Failed(std::move(error));
    switch (JudgeFile(read_, offset_, size, head, tail)) {
      case FileChange::kSame:
        return std::nullopt;
      case FileChange::kCut: {
        const std::uint64_t to = std::min(size, offset_);
        const std::uint64_t kept = std::min<std::uint64_t>(to, FileFingerprint::kTailBytes);
        const std::string before = BytesAt(to - kept, kept, &error);
        if (!error)
          error = file_->Seek(to);
        if (error)
          return Failed(std::move(error));
        offset_ = to;
        read_.ReadOnAfter(before);
        return std::nullopt;
      }
      case FileChange::kNew:
        break;
    }
    if (support::Error rewound = file_->Seek(0))
      return Failed(std::move(rewound));
    offset_ = 0;
    read_.Clear();
    return FollowRead{FollowRead::Kind::kNewText, 0, {}};
  }

  std::string BytesAt(std::uint64_t offset, std::uint64_t count, support::Error* error) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    bytes.resize(file_->ReadAt(offset, bytes, error));
    return bytes;
  }

  // All that the held file has now is read: it may only be quiet, or have
  // been renamed or removed.
  FollowRead AtEnd() {
    const NameState name = LookAtName(path_);
    // A name that cannot be looked at says nothing about a rotation.
    if (name.kind == NameState::Kind::kFailed ||
        (name.kind == NameState::Kind::kFile && name.identity == file_->Identity()))
      return {};
    const bool newFileHasData = name.kind == NameState::Kind::kFile && name.size > 0;
    if (!newFileHasData && Clock::now() - lastBytes_ < times_.oldFileQuiet)
      return name.kind == NameState::Kind::kFile ? FollowRead{} : Tell(name.kind);
    file_.reset();  // the next read opens what the name stands for now
    return {FollowRead::Kind::kNewText, 0, {}};
  }

  // What stands under the name, when it is not a file: said once.
  FollowRead Tell(NameState::Kind kind) {
    const char* what = NotAFileText(kind);
    const NameState::Kind told = std::exchange(told_, what ? kind : NameState::Kind::kMissing);
    if (!what || kind == told)
      return {};
    return {FollowRead::Kind::kNotAFile, 0,
            support::Error(path_ + " is " + what + ": waiting for a file in its place")};
  }

  std::string path_;
  StopRequest& stop_;
  FileFollowTimes times_;
  FileWatch watch_;
  std::unique_ptr<FollowedFile> file_;
  std::uint64_t offset_ = 0;  // how far the held file has been read
  FileFingerprint read_;      // of what was read of it
  Clock::time_point lastBytes_;
  NameState::Kind told_ = NameState::Kind::kMissing;  // what was said to be under the name
};

}  // namespace

std::unique_ptr<FollowSource> FollowFile(std::string path, StopRequest& stop,
                                         FileFollowTimes times) {
  return std::make_unique<FileFollower>(std::move(path), stop, times);
}

}  // namespace report
