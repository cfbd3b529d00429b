#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace service {

// Lines from the thread that reads quorl to one that writes them somewhere
// slow. Pushing never waits: a line that would take the queue past its
// bytes is dropped and counted, so a stalled writer costs lines, never a
// stalled reader (and so never a stalled quorl, whose logger would hold up
// its bus workers).
class LineQueue {
 public:
  explicit LineQueue(std::size_t byteLimit) : byteLimit_(byteLimit) {}
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;

  // False when the line was dropped: the queue is full or closed.
  bool Push(std::string line);
  // Waits for a line; nothing once the queue is closed and empty.
  std::optional<std::string> Pop();
  // Takes no more lines; those queued are still popped.
  void Close();
  // Lines dropped so far.
  std::uint64_t Dropped() const;

 private:
  const std::size_t byteLimit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
  std::uint64_t dropped_ = 0;
  bool closed_ = false;
};

}  // namespace service
