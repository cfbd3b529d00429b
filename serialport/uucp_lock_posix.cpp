#include "serialport/uucp_lock_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "serialport/system_error_posix.h"
#include "serialport/uucp_lock_owner_posix.h"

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

// Which file a lock is, whatever path it was reached by.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

FileId IdOf(const struct stat& status) {
  return {status.st_dev, status.st_ino};
}

// The lock files this process holds. One that names this process but is not
// among them was left by an earlier process that had the same id.
class HeldHere {
 public:
  static HeldHere& Locks() {
    static HeldHere locks;
    return locks;
  }
  void Add(FileId id) {
    std::lock_guard lock(mutex_);
    ids_.insert(id);
  }
  void Remove(FileId id) {
    std::lock_guard lock(mutex_);
    ids_.erase(id);
  }
  bool Holds(FileId id) {
    std::lock_guard lock(mutex_);
    return ids_.contains(id);
  }

 private:
  std::mutex mutex_;
  std::set<FileId> ids_;
};

struct Temporary {
  std::string path;
  FileId id;
};

// Writes this process's lock content to a fresh file in the folder, so the
// lock appears whole at once when it is linked into place. Nothing when the
// folder cannot take it.
std::optional<Temporary> WriteTemporary(const std::string& folder) {
  std::string path = folder + "/LTMP.XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  const std::string content = LockContent(::getpid());
  struct stat status {};
  // Readable by all, as the other programs make theirs: they read our owner.
  const bool written =
      ::fchmod(fd, 0644) == 0 &&
      ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
      ::fstat(fd, &status) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return Temporary{std::move(path), IdOf(status)};
}

// Never another's: after a fork, or once an impatient program broke ours.
void RemoveIfOurs(const std::string& path) {
  if (ReadLockFile(path).pid == ::getpid())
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

// The name of the user `uid`, or its number where it has none.
std::string UserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> strings{};
  if (::getpwuid_r(uid, &entry, strings.data(), strings.size(), &found) == 0 && found != nullptr)
    return fmt::format("user {}", found->pw_name);
  return fmt::format("user id {}", uid);
}

support::Error NotRemovable(std::string_view devicePath, const std::string& lockPath,
                            const FoundLock& found, const std::string& whyStale) {
  return support::Error(fmt::format(
      "lock {}: the lock file {} is stale ({}), but it belongs to {} and this user may not "
      "remove it: it must be removed by its owner or root",
      devicePath, lockPath, whyStale, UserName(found.status.st_uid)));
}

// Removes the stale lock file read as `found`; nothing when it has changed
// hands since (the caller looks again).
support::Error RemoveStale(std::string_view devicePath, const std::string& lockPath,
                           const FoundLock& found, const std::string& whyStale) {
  struct stat now {};
  if (::lstat(lockPath.c_str(), &now) != 0 || IdOf(now) != IdOf(found.status))
    return {};
  if (::unlink(lockPath.c_str()) == 0 || errno == ENOENT)
    return {};
  const int err = errno;
  if (err == EACCES || err == EPERM)
    return NotRemovable(devicePath, lockPath, found, whyStale);
  return SystemError(
      fmt::format("lock {}: remove the stale lock file {} ({})", devicePath, lockPath, whyStale),
      err);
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

UucpLock::UucpLock(std::string path, dev_t device, ino_t inode)
    : path_(std::move(path)),
      device_(device),
      inode_(inode),
      exitRelease_(std::make_unique<ExitRelease>([path = path_] { RemoveIfOurs(path); })) {}

UucpLock::UucpLock(UucpLock&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      device_(other.device_),
      inode_(other.inode_),
      exitRelease_(std::move(other.exitRelease_)) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::exchange(other.path_, {});
    device_ = other.device_;
    inode_ = other.inode_;
    exitRelease_ = std::move(other.exitRelease_);
  }
  return *this;
}

UucpLock::Taken UucpLock::Take(const std::string& folder, std::string_view devicePath) {
  const std::string lockPath = folder + "/" + UucpLockName(devicePath);
  const std::optional<Temporary> temporary = WriteTemporary(folder);
  if (!temporary)
    return {};
  // Held here from the moment it may stand under the lock's name, so that a
  // taker on another thread of this process never takes it for a leftover.
  HeldHere::Locks().Add(temporary->id);
  // The temporary goes whatever happens; once linked, the lock stands alone.
  struct CleanUp {
    const Temporary& temporary;
    bool linked = false;
    ~CleanUp() {
      ::unlink(temporary.path.c_str());
      if (!linked)
        HeldHere::Locks().Remove(temporary.id);
    }
  } cleanUp{*temporary};

  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    // link() fails where the name exists, so two takers cannot both succeed.
    if (::link(temporary->path.c_str(), lockPath.c_str()) == 0) {
      cleanUp.linked = true;
      return {UucpLock(lockPath, temporary->id.device, temporary->id.inode), {}};
    }
    const int err = errno;
    if (err != EEXIST) {
      if (CannotLockHere(err))
        return {};
      return {{}, SystemError("lock " + std::string(devicePath) + " with " + lockPath, err)};
    }
    const FoundLock found = ReadLockFile(lockPath);
    if (!found.exists)
      continue;  // released meanwhile
    const std::optional<std::string> whyStale =
        WhyStale(found, std::string(devicePath), HeldHere::Locks().Holds(IdOf(found.status)),
                 std::chrono::system_clock::now());
    if (!whyStale)
      return {{}, InUse(devicePath, lockPath, found.pid)};
    if (support::Error err = RemoveStale(devicePath, lockPath, found, *whyStale))
      return {{}, std::move(err)};
  }
  return {{},
          support::Error(
              fmt::format("lock {}: the lock file {} keeps changing hands", devicePath, lockPath))};
}

void UucpLock::Release() {
  if (path_.empty())
    return;
  exitRelease_.reset();
  HeldHere::Locks().Remove({device_, inode_});
  RemoveIfOurs(std::exchange(path_, {}));
}

}  // namespace serialport::detail
