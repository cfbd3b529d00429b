#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string_view>

namespace fixtures {

// A memory figure of a process in KiB from /proc/<pid>/status, such as
// "VmRSS" (resident now) or "VmHWM" (resident at the most); 0 when it cannot
// be read, for instance once the process has gone.
std::uint64_t ProcessStatusKiB(pid_t pid, std::string_view field);

// Whether a process's memory stays flat once it has settled: the resident set
// (and, for this process, the heap in use) sampled at most once a second. The
// last sample within `settle` of the start is the settled value; the most of
// the later ones is the peak.
class MemoryWatch {
 public:
  struct Figures {
    std::uint64_t settled = 0;
    std::uint64_t peak = 0;
  };

  MemoryWatch(pid_t pid, std::chrono::nanoseconds settle);

  // Takes a sample unless one was taken less than a second ago.
  void Sample();

  // Whether any sample was taken after the settling time.
  bool Settled() const { return settled_; }
  Figures ResidentKiB() const { return resident_; }
  // Bytes the allocator has handed out and not had back; 0 for another
  // process, and where the allocator cannot tell (the sanitizers bring their own).
  Figures HeapBytes() const { return heap_; }

 private:
  using Clock = std::chrono::steady_clock;

  const pid_t pid_;
  const Clock::time_point settleEnd_;
  Clock::time_point next_{};
  bool settled_ = false;
  Figures resident_;
  Figures heap_;
};

}  // namespace fixtures
