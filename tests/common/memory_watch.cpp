/*
 * Reads memory figures from /proc and, for the calling process under glibc, from the allocator.
 * Sample files both by time: until settleEnd_ they overwrite the settled value, afterwards they
 * can only raise the peak.
 */
#include "tests/common/memory_watch.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fixtures {
namespace {

std::uint64_t HeapInUse(pid_t pid) {
#if defined(__GLIBC__) && !defined(QUORL_SANITIZED)
  if (pid != ::getpid())
    return 0;
  const struct mallinfo2 info = mallinfo2();
  // Large blocks that glibc maps on their own count in hblkhd, not in uordblks, so it takes the
  // sum.
  return info.uordblks + info.hblkhd;
#else
  static_cast<void>(pid);
  return 0;
#endif
}

}  // namespace

std::uint64_t ProcessStatusKiB(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string key = std::string(field) + ":";
  std::string word;
  while (status >> word) {
    if (word == key) {
      std::uint64_t kib = 0;
      status >> kib;
      return kib;
    }
    // Dropping the rest of the line keeps a value, such as the process name, from being taken for
    // a key.
    status.ignore(4096, '\n');
  }
  return 0;
}

MemoryWatch::MemoryWatch(pid_t pid, std::chrono::nanoseconds settle)
    : pid_(pid), settleEnd_(Clock::now() + settle) {}

void MemoryWatch::Sample() {
  const auto now = Clock::now();
  if (now < next_)
    return;
  next_ = now + std::chrono::seconds(1);
  const std::uint64_t resident = ProcessStatusKiB(pid_, "VmRSS");
  const std::uint64_t heap = HeapInUse(pid_);
  if (now < settleEnd_) {
    resident_.settled = resident;
    heap_.settled = heap;
    return;
  }
  // Without a sample during the settling time, the settled values stay 0.
  settled_ = true;
  resident_.peak = std::max(resident_.peak, resident);
  heap_.peak = std::max(heap_.peak, heap);
}

}  // namespace fixtures
