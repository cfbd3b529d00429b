/*
 * Follows a log on POSIX through a plain descriptor, which stays on the opened file whatever
 * becomes of its name. Open takes the identity from that descriptor once, while LookAtName asks
 * the path afresh, so two differing identities mean that the name now stands for another file.
 * Both report a missing path as a state, not as an error.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "report/followed_file.h"
#include "support/errno_text.h"

namespace report {

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

class PosixFollowedFile : public FollowedFile {
 public:
  PosixFollowedFile(int fd, FileIdentity identity) : fd_(fd), identity_(identity) {}
  // The object owns the descriptor, hence no copies: a second owner would close it twice.
  ~PosixFollowedFile() override { ::close(fd_); }
  PosixFollowedFile(const PosixFollowedFile&) = delete;
  PosixFollowedFile& operator=(const PosixFollowedFile&) = delete;

  std::size_t Read(std::span<char> buffer, support::Error* error) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0)
        return static_cast<std::size_t>(n);
      if (errno != EINTR) {
        *error = support::Error(support::ErrnoText(errno));
        // The end of the file returns 0 as well, so only *error tells the two apart; success
        // leaves it untouched.
        return 0;
      }
    }
  }

  support::Error Rewind() override {
    if (::lseek(fd_, 0, SEEK_SET) < 0)
      return support::Error(support::ErrnoText(errno));
    return {};
  }

  FileIdentity Identity() const override { return identity_; }

  std::uint64_t Size(support::Error* error) const override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      *error = support::Error(support::ErrnoText(errno));
      return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
  }

 private:
  int fd_;
  FileIdentity identity_;
};

}  // namespace

NameState LookAtName(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return {};
    return {NameState::Kind::kFailed, {}, 0, support::Error(support::ErrnoText(errno))};
  }
  return {NameState::Kind::kFile, IdentityOf(st), static_cast<std::uint64_t>(st.st_size), {}};
}

FollowedFile::Opened FollowedFile::Open(const std::string& path) {
  Opened opened;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      opened.missing = true;
    else
      opened.error = support::Error(support::ErrnoText(errno));
    return opened;
  }
  struct stat st {};
  // Asked of the descriptor, not of the path, so a rename just after the open can't bring in
  // another file's identity.
  if (::fstat(fd, &st) != 0) {
    opened.error = support::Error(support::ErrnoText(errno));
    ::close(fd);
    return opened;
  }
  opened.file = std::make_unique<PosixFollowedFile>(fd, IdentityOf(st));
  return opened;
}

}  // namespace report
