/*
 * Opens, reads and looks up followed log files through POSIX calls. A name is looked at with
 * `stat`, opened only if it stands for a regular file, and looked at again through the descriptor.
 * What comes out is a held file whose identity was fixed at that second look. Reads, sizes and
 * seeks then go through the descriptor, so a rename does not disturb them, while a fresh look at
 * the name shows the follower whether it still leads to the same file.
 */
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "report/follow/followed_file.h"
#include "support/errno_text.h"
#include "support/owned_fd_posix.h"

namespace report {

namespace {

// Reads `errno` as it stands, so it has to be called before another system call can change it.
support::Error ErrnoError() {
  return support::Error(support::ErrnoText(errno));
}

// Shared by the look at a name and the look at an open descriptor, so both judge a kind the same
// way. Identity and size are filled in for a regular file alone.
NameState StateOf(const struct stat& st) {
  NameState state;
  if (S_ISREG(st.st_mode)) {
    state.kind = NameState::Kind::kFile;
    state.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    state.size = static_cast<std::uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    state.kind = NameState::Kind::kFolder;
  } else if (S_ISFIFO(st.st_mode)) {
    state.kind = NameState::Kind::kPipe;
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    state.kind = NameState::Kind::kDevice;
  } else if (S_ISSOCK(st.st_mode)) {
    state.kind = NameState::Kind::kSocket;
  } else {
    state.kind = NameState::Kind::kOther;
  }
  return state;
}

class PosixFollowedFile : public FollowedFile {
 public:
  PosixFollowedFile(support::OwnedFd fd, FileIdentity identity)
      : fd_(std::move(fd)), identity_(identity) {}

  std::size_t Read(std::span<char> buffer, support::Error* error) override {
    for (;;) {
      const ssize_t n = ::read(fd_.Get(), buffer.data(), buffer.size());
      if (n >= 0)
        return static_cast<std::size_t>(n);
      // A signal that interrupts the read before it got a byte is no failure: the read is tried
      // again.
      if (errno != EINTR) {
        *error = ErrnoError();
        return 0;
      }
    }
  }

  // Uses `pread`, which leaves the descriptor's own position alone, so Read goes on where it was.
  // A short read is continued: 100 bytes asked at offset 50 that yield 60 at first lead to a
  // second call for 40 at offset 110.
  std::size_t ReadAt(std::uint64_t offset, std::span<char> buffer, support::Error* error) override {
    std::size_t got = 0;
    while (got < buffer.size()) {
      const ssize_t n = ::pread(fd_.Get(), buffer.data() + got, buffer.size() - got,
                                static_cast<off_t>(offset + got));
      if (n == 0)
        break;
      if (n < 0 && errno == EINTR)
        continue;
      // Bytes gathered before the failure are not reported; the caller gets 0 and the error.
      if (n < 0) {
        *error = ErrnoError();
        return 0;
      }
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

  support::Error Seek(std::uint64_t offset) override {
    if (::lseek(fd_.Get(), static_cast<off_t>(offset), SEEK_SET) < 0)
      return ErrnoError();
    return {};
  }

  FileIdentity Identity() const override { return identity_; }

  // Asks the descriptor, not the name, so a renamed or removed file still gives its own size.
  std::uint64_t Size(support::Error* error) const override {
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0) {
      *error = ErrnoError();
      return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
  }

 private:
  support::OwnedFd fd_;
  FileIdentity identity_;
};

// Why nothing was opened for a name that stands for `state`.
FollowedFile::Opened NotOpened(const NameState& state) {
  FollowedFile::Opened opened;
  switch (state.kind) {
    case NameState::Kind::kFolder:
      opened.error = support::Error(support::ErrnoText(EISDIR));  // what reading one says
      break;
    case NameState::Kind::kFailed:
      opened.error = state.error;
      break;
    // `notAFile` stays kMissing here, so the follower waits without a message; the default case
    // passes the kind on to be told.
    case NameState::Kind::kMissing:
    case NameState::Kind::kFile:
      opened.missing = true;
      break;
    default:
      opened.missing = true;
      opened.notAFile = state.kind;
      break;
  }
  return opened;
}

}  // namespace

NameState LookAtName(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a part of the path before the last is not a folder, so the name counts as
    // missing too.
    if (errno == ENOENT || errno == ENOTDIR)
      return {};
    return {NameState::Kind::kFailed, {}, 0, ErrnoError()};
  }
  return StateOf(st);
}

std::vector<std::string> FilesMatching(const std::string& pattern, support::Error* error) {
  const std::filesystem::path whole(pattern);
  const std::string names = whole.filename().string();
  std::vector<std::string> files;
  std::error_code listed;
  for (std::filesystem::directory_iterator
           it(whole.has_parent_path() ? whole.parent_path() : ".", listed),
       end;
       !listed && it != end; it.increment(listed)) {
    // FNM_PERIOD: as in the shell, a `*` does not match a hidden file's dot.
    const std::string name = it->path().filename().string();
    if (::fnmatch(names.c_str(), name.c_str(), FNM_PERIOD) != 0)
      continue;
    std::string path = (whole.parent_path() / name).string();
    if (LookAtName(path).kind != NameState::Kind::kFolder)
      files.push_back(std::move(path));
  }
  if (listed && listed != std::errc::no_such_file_or_directory &&
      listed != std::errc::not_a_directory)
    *error = support::Error(support::ErrnoText(listed.value()));
  return files;
}

FollowedFile::Opened FollowedFile::Open(const std::string& path) {
  // Looked at first: opening a FIFO waits for a writer, and opening a device
  // does what its driver does on an open (a serial port raises its lines).
  NameState state = LookAtName(path);
  if (state.kind != NameState::Kind::kFile)
    return NotOpened(state);
  // O_NONBLOCK keeps the open from waiting if a FIFO took the name after the look, and O_NOCTTY
  // keeps a terminal from becoming the controlling one.
  support::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    // Gone, or something else put in its place, since it was looked at.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENXIO)
      return NotOpened({});
    return NotOpened({NameState::Kind::kFailed, {}, 0, ErrnoError()});
  }
  // What was opened is what is read: the name may stand for another thing by now.
  struct stat st {};
  state = ::fstat(fd.Get(), &st) == 0 ? StateOf(st)
                                      : NameState{NameState::Kind::kFailed, {}, 0, ErrnoError()};
  if (state.kind != NameState::Kind::kFile)
    return NotOpened(state);
  Opened opened;
  opened.file = std::make_unique<PosixFollowedFile>(std::move(fd), state.identity);
  return opened;
}

}  // namespace report
