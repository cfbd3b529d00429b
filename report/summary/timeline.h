#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>

#include "report/read/log_time.h"
#include "report/summary/bad_crc_cause.h"
#include "report/summary/poll_outcome.h"

namespace report {

// What happened within one stretch of time.
struct TimelineBucket {
  std::map<std::uint8_t, OutcomeCounts> polls;           // by device address
  std::map<std::uint8_t, BadCrcCauseCounts> badReplies;  // by device address, at the reply's time
  std::int64_t reads = 0;
  std::int64_t readBytes = 0;
  std::int64_t foreignReads = 0;
  std::int64_t readErrors = 0;

  bool operator==(const TimelineBucket&) const = default;
};

// Counts by stretch of time: per second, then per minute, hour or day once a
// log spans so long that the buckets would pass kMaxBuckets (or the limit it
// is made with), which bounds the memory whatever the length of the log. Spans (conflicts, the port
// away) are kept as spans by the summary, not here.
class Timeline {
 public:
  static constexpr std::size_t kMaxBuckets = 20000;

  Timeline() = default;
  explicit Timeline(std::size_t maxBuckets) : maxBuckets_(std::max<std::size_t>(maxBuckets, 4)) {}
  // A copy finds its own buckets: the last bucket's address is the original's.
  Timeline(const Timeline& other)
      : maxBuckets_(other.maxBuckets_), resolution_(other.resolution_), buckets_(other.buckets_) {}
  Timeline& operator=(const Timeline& other) {
    if (this != &other) {
      maxBuckets_ = other.maxBuckets_;
      resolution_ = other.resolution_;
      buckets_ = other.buckets_;
      last_ = nullptr;
    }
    return *this;
  }
  // A map's nodes move with it, the last bucket's address with them.
  Timeline(Timeline&&) = default;
  Timeline& operator=(Timeline&&) = default;

  void AddPoll(LogTime t, std::uint8_t address, PollOutcome outcome);
  void AddRead(LogTime t, std::uint32_t bytes, bool foreign);
  void AddReadError(LogTime t);
  void AddBadReply(LogTime t, std::uint8_t address, BadCrcCause cause);

  // Seconds per bucket; a bucket's key times this is its start.
  std::int64_t Resolution() const { return resolution_; }
  const std::map<std::int64_t, TimelineBucket>& Buckets() const { return buckets_; }

 private:
  TimelineBucket& At(LogTime t);
  void Coarsen();

  std::size_t maxBuckets_ = kMaxBuckets;
  std::int64_t resolution_ = 1;
  std::map<std::int64_t, TimelineBucket> buckets_;
  // The bucket of the last event: consecutive lines nearly always share one.
  std::int64_t lastKey_ = 0;
  TimelineBucket* last_ = nullptr;
};

// Adds `from` into `into`.
void MergeBucket(const TimelineBucket& from, TimelineBucket* into);

}  // namespace report
