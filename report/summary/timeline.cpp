#include "report/summary/timeline.h"

namespace report {

namespace {

std::int64_t NextResolution(std::int64_t resolution) {
  if (resolution < kMinute)
    return kMinute;
  if (resolution < kHour)
    return kHour;
  if (resolution < kDay)
    return kDay;
  return resolution * 2;
}

}  // namespace

void MergeBucket(const TimelineBucket& from, TimelineBucket* into) {
  for (const auto& [address, counts] : from.polls)
    into->polls[address].Add(counts);
  for (const auto& [address, counts] : from.badReplies)
    into->badReplies[address].Add(counts);
  into->reads += from.reads;
  into->readBytes += from.readBytes;
  into->foreignReads += from.foreignReads;
  into->readErrors += from.readErrors;
}

void Timeline::AddPoll(LogTime t, std::uint8_t address, PollOutcome outcome) {
  ++At(t).polls[address][outcome];
}

void Timeline::AddRead(LogTime t, std::uint32_t bytes, bool foreign) {
  TimelineBucket& bucket = At(t);
  ++bucket.reads;
  bucket.readBytes += bytes;
  bucket.foreignReads += foreign ? 1 : 0;
}

void Timeline::AddReadError(LogTime t) {
  ++At(t).readErrors;
}

void Timeline::AddBadReply(LogTime t, std::uint8_t address, BadCrcCause cause) {
  ++At(t).badReplies[address][cause];
}

TimelineBucket& Timeline::At(LogTime t) {
  std::int64_t key = FloorDiv(t, resolution_);
  if (last_ && key == lastKey_)
    return *last_;
  if (buckets_.size() >= maxBuckets_ && !buckets_.contains(key)) {
    Coarsen();
    key = FloorDiv(t, resolution_);
  }
  last_ = &buckets_[key];
  lastKey_ = key;
  return *last_;
}

void Timeline::Coarsen() {
  // Down to half the limit, so that a log spread over a wide span does not
  // coarsen again at every new bucket.
  while (buckets_.size() >= maxBuckets_ / 2) {
    // The coarser buckets hold the finer ones whole: each step is a multiple.
    const std::int64_t coarser = NextResolution(resolution_);
    std::map<std::int64_t, TimelineBucket> merged;
    for (const auto& [key, bucket] : buckets_)
      MergeBucket(bucket, &merged[FloorDiv(key * resolution_, coarser)]);
    buckets_ = std::move(merged);
    resolution_ = coarser;
  }
  last_ = nullptr;
}

}  // namespace report
