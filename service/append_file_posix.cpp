/*
 * Appends to a file through a POSIX descriptor that OpenAppendFile opens and hands to a
 * PosixAppendFile, which closes it on destruction.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "service/append_file.h"
#include "support/errno_text.h"

namespace service {

namespace {

class PosixAppendFile : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}
  ~PosixAppendFile() override { close(fd_); }
  PosixAppendFile(const PosixAppendFile&) = delete;
  PosixAppendFile& operator=(const PosixAppendFile&) = delete;

  support::Error Append(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        return support::Error(support::ErrnoText(errno));
      // A write may take only part: after 4 of 10 bytes, the loop goes on with the other 6. If a
      // later write fails, those 4 stay in the file.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, support::Error* error) {
  // O_APPEND moves each write to the current end, even after another writer has extended the file.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = support::Error(support::ErrnoText(errno));
    return nullptr;
  }
  return std::make_unique<PosixAppendFile>(fd);
}

}  // namespace service
