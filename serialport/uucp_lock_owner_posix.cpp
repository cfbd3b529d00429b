#include "serialport/uucp_lock_owner_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "serialport/process_devices.h"
#include "serialport/process_start.h"
#include "support/duration_text.h"

namespace serialport::detail {
namespace {

using std::chrono::system_clock;

// More than any form needs: ten columns, a line break and a name or two.
constexpr std::size_t kReadLimit = 128;

// A file with no digit in it is one being written (made first, filled a
// moment later by a program that writes its lock in two steps) until it has
// stood this long.
constexpr std::chrono::seconds kFillTime{1};

// A live process that started no later than this after the lock's last write
// may well have written it: the boot time the start is counted from is whole
// seconds, and a program writes its lock some time after it starts.
constexpr std::chrono::seconds kStartMargin{2};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// "  4242\n", "4242", "4242 minicom root\n".
std::optional<pid_t> AsciiPid(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  pid_t pid = 0;
  const char* const last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, pid);
  if (ec != std::errc() || pid <= 0 || (end != last && !IsBlank(*end)))
    return std::nullopt;
  return pid;
}

bool IsText(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return IsBlank(c) || (c >= ' ' && c <= '~'); });
}

// The id as the file's int, in this machine's byte order, as it was written.
std::optional<pid_t> BinaryPid(std::string_view wholeFile) {
  int pid = 0;
  if (wholeFile.size() != sizeof pid || IsText(wholeFile))
    return std::nullopt;
  std::memcpy(&pid, wholeFile.data(), sizeof pid);
  if (pid <= 0)
    return std::nullopt;
  return pid;
}

system_clock::time_point LastWrite(const struct stat& status) {
  const std::chrono::nanoseconds sinceEpoch = std::chrono::seconds(status.st_mtim.tv_sec) +
                                              std::chrono::nanoseconds(status.st_mtim.tv_nsec);
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(sinceEpoch));
}

// A process we may not signal still lives.
bool IsAlive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// How long after the lock was written its live owner started, when that is
// clearly after and can be known: the start time is readable (a process we
// cannot see counts as the owner) and the file was written after boot (a
// board without a real-time clock may stamp files with a time before it sets
// its clock, from which nothing can be told).
std::optional<std::chrono::nanoseconds> StartedAfterWrite(pid_t pid,
                                                          system_clock::time_point written) {
  const std::optional<ProcessStart> start = ProcessStartTime(pid);
  if (!start || written <= start->booted || start->started <= written + kStartMargin)
    return std::nullopt;
  return start->started - written;
}

}  // namespace

FoundLock ReadLockFile(const std::string& path) {
  FoundLock found;
  // Not blocking: a FIFO put in the lock's place must not hold us up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    found.exists = errno != ENOENT;
    return found;
  }
  found.exists = true;
  char buffer[kReadLimit];
  ssize_t n = -1;
  if (::fstat(fd, &found.status) == 0 && S_ISREG(found.status.st_mode))
    n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n < 0)
    return found;
  const std::string_view bytes(buffer, static_cast<std::size_t>(n));
  const bool readWhole = found.status.st_size == n;
  found.pid = AsciiPid(bytes);
  if (!found.pid && readWhole)
    found.pid = BinaryPid(bytes);
  found.holdsNoDigits = readWhole && std::none_of(bytes.begin(), bytes.end(), IsDigit);
  return found;
}

std::optional<std::string> WhyStale(const FoundLock& lock, const std::string& devicePath,
                                    bool heldHere, system_clock::time_point now) {
  const system_clock::time_point written = LastWrite(lock.status);
  if (!lock.pid) {
    if (lock.holdsNoDigits && now - written > kFillTime) {
      return fmt::format("it holds no process id and was written more than {} ago",
                         support::DurationText(kFillTime));
    }
    return std::nullopt;
  }
  const pid_t pid = *lock.pid;
  if (pid == ::getpid()) {
    if (heldHere)
      return std::nullopt;
    return fmt::format("it names process {}, this one, which does not hold it", pid);
  }
  if (!IsAlive(pid))
    return fmt::format("process {} has ended", pid);
  // The times prove nothing against an owner that has the port open: a clock
  // stepped forward makes every lock written before the step look older than
  // the process that wrote it.
  if (ProcessDeviceUse(pid, devicePath) != DeviceUse::kNotOpen)
    return std::nullopt;
  if (const auto late = StartedAfterWrite(pid, written)) {
    return fmt::format("process {} started {} after it was written, so it is not its owner", pid,
                       support::DurationText(std::chrono::round<std::chrono::seconds>(*late)));
  }
  return std::nullopt;
}

}  // namespace serialport::detail
