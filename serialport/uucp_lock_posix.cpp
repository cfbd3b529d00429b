#include "serialport/uucp_lock_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "serialport/system_error_posix.h"

namespace serialport::detail {
namespace {

constexpr std::string_view kDevFolder = "/dev/";

// A lock that others remove as stale under our hands could make us go round;
// after this many tries the port counts as contended.
constexpr int kTakeAttempts = 5;

// The file as others write it: the process id right-aligned in ten columns.
std::string LockContent(pid_t pid) {
  return fmt::format("{:>10}\n", pid);
}

// The errors that say this process cannot keep lock files in the folder: the
// folder is missing, or it may not write there, or the file system cannot link.
bool CannotLockHere(int err) {
  return err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM || err == EROFS;
}

struct Owner {
  bool exists = false;       // false: no lock file (any more)
  std::optional<pid_t> pid;  // empty: the file names no process
};

Owner ReadOwner(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return {errno != ENOENT, std::nullopt};
  char buffer[32] = {};
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0)
    return {true, std::nullopt};
  std::string_view text(buffer, static_cast<std::size_t>(n));
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  const bool onlyBlanksAfter = std::all_of(end, text.data() + text.size(), isBlank);
  if (ec != std::errc() || pid <= 0 || !onlyBlanksAfter)
    return {true, std::nullopt};
  return {true, pid};
}

// A process we may not signal still lives.
bool IsAlive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Writes this process's lock content to a fresh file in the folder, so the
// lock appears whole at once when it is linked into place. Nothing when the
// folder cannot take it.
std::optional<std::string> WriteTemporary(const std::string& folder) {
  std::string path = folder + "/LTMP.XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  const std::string content = LockContent(::getpid());
  // Readable by all, as the other programs make theirs: they read our owner.
  const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, content.data(), content.size()) ==
                                                      static_cast<ssize_t>(content.size());
  ::close(fd);
  if (!written) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return path;
}

// Never another's: after a fork, or once an impatient program broke ours.
void RemoveIfOurs(const std::string& path) {
  if (ReadOwner(path).pid == ::getpid())
    ::unlink(path.c_str());
}

support::Error InUse(std::string_view devicePath, const std::string& lockPath,
                     std::optional<pid_t> owner) {
  if (owner) {
    return support::Error(fmt::format("lock {}: the port is in use by process {} (lock file {})",
                                      devicePath, *owner, lockPath));
  }
  return support::Error(
      fmt::format("lock {}: the port is in use: the lock file {} names no process (remove it if no "
                  "program has the port)",
                  devicePath, lockPath));
}

}  // namespace

std::string UucpLockName(std::string_view devicePath) {
  std::string name;
  if (devicePath.starts_with(kDevFolder)) {
    name = devicePath.substr(kDevFolder.size());
    std::replace(name.begin(), name.end(), '/', '_');
  } else {
    name = devicePath.substr(devicePath.rfind('/') + 1);  // npos + 1 is 0: the whole path
  }
  return "LCK.." + name;
}

UucpLock::UucpLock(std::string path)
    : path_(std::move(path)),
      exitRelease_(std::make_unique<ExitRelease>([path = path_] { RemoveIfOurs(path); })) {}

UucpLock::UucpLock(UucpLock&& other) noexcept
    : path_(std::exchange(other.path_, {})), exitRelease_(std::move(other.exitRelease_)) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::exchange(other.path_, {});
    exitRelease_ = std::move(other.exitRelease_);
  }
  return *this;
}

UucpLock::Taken UucpLock::Take(const std::string& folder, std::string_view devicePath) {
  const std::string lockPath = folder + "/" + UucpLockName(devicePath);
  const std::optional<std::string> temporary = WriteTemporary(folder);
  if (!temporary)
    return {};
  // The temporary goes whatever happens; once linked, the lock stands alone.
  struct RemoveTemporary {
    const std::string& path;
    ~RemoveTemporary() { ::unlink(path.c_str()); }
  } removeTemporary{*temporary};

  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    // link() fails where the name exists, so two takers cannot both succeed.
    if (::link(temporary->c_str(), lockPath.c_str()) == 0)
      return {UucpLock(lockPath), {}};
    const int err = errno;
    if (err != EEXIST) {
      if (CannotLockHere(err))
        return {};
      return {{}, SystemError("lock " + std::string(devicePath) + " with " + lockPath, err)};
    }
    const Owner owner = ReadOwner(lockPath);
    if (!owner.exists)
      continue;  // released meanwhile
    if (owner.pid && !IsAlive(*owner.pid)) {
      ::unlink(lockPath.c_str());  // stale: its owner is gone
      continue;
    }
    return {{}, InUse(devicePath, lockPath, owner.pid)};
  }
  return {{},
          support::Error(
              fmt::format("lock {}: the lock file {} keeps changing hands", devicePath, lockPath))};
}

void UucpLock::Release() {
  if (path_.empty())
    return;
  exitRelease_.reset();
  RemoveIfOurs(std::exchange(path_, {}));
}

}  // namespace serialport::detail
