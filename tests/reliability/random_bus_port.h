#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "serialport/port.h"
#include "support/bytes.h"
#include "tests/reliability/stream_digest.h"

namespace reliability {

// A bus that misbehaves at random, generated as it is read so that a run of
// any length holds no more than a few replies in waiting:
//  - a device that answers each poll in full, in part, too late (into the
//    listening reads, where it looks like another master's command) or not;
//  - another master that comes and goes, sending the program's own commands;
//  - noise: bytes of any value, one to 32 at a time;
//  - an adapter whose reads and writes fail now and then.
// It keeps the digest of every byte it hands out, in order, and checks that
// the frames written follow the table.
class RandomBusPort final : public serialport::PortStream {
 public:
  using Clock = std::chrono::steady_clock;

  struct Times {
    std::chrono::nanoseconds readTimeout;
    std::chrono::nanoseconds replyTimeout;  // a late reply comes after this
    std::chrono::nanoseconds
        masterPhase;  // the other master's presence and absence last up to this
  };

  // What the run went through, to show it exercised every kind of trouble.
  struct Counts {
    std::uint64_t reads = 0, quiet = 0, noise = 0, foreign = 0, readErrors = 0;
    std::uint64_t listeningReadErrors = 0;  // of reads for 32 bytes, the listening passes' size
    std::uint64_t writes = 0, writeErrors = 0, fullReplies = 0, partReplies = 0, lateReplies = 0;
    std::uint64_t frameOrderFaults = 0;
  };

  RandomBusPort(std::uint64_t seed, Times times, std::vector<support::Bytes> tableFrames)
      : times_(times), frames_(std::move(tableFrames)), rng_(seed), phaseEnd_(Clock::now()) {}

  support::Error Close() override { return {}; }

  serialport::IoResult Read(std::span<std::uint8_t> buffer) override {
    std::unique_lock lock(mutex_);
    ++counts_.reads;
    if (buffer.empty())
      return {};
    const auto deadline = Clock::now() + times_.readTimeout;
    support::Bytes bytes;
    for (;;) {
      if (ReplyReady()) {
        bytes = TakeReply(buffer.size());
        break;
      }
      const int roll = Roll(100);
      if (roll < 2) {
        ++counts_.readErrors;
        counts_.listeningReadErrors += buffer.size() == 32 ? 1 : 0;
        return {0, support::Error("read /dev/bus: line fault")};
      }
      if (roll < 30 && MasterPresent()) {
        ++counts_.foreign;
        bytes = ForeignCommand();
        break;
      }
      if (roll < 40) {
        ++counts_.noise;
        bytes = Noise(buffer.size());
        break;
      }
      // A quiet line until the read times out, unless a reply falls due first.
      const auto wake = pending_.empty() ? deadline : std::min(deadline, pending_.front().due);
      changed_.wait_until(lock, wake);
      if (!ReplyReady() && Clock::now() >= deadline) {
        ++counts_.quiet;
        return {};
      }
    }
    // As on a real port, a read that does not fill its buffer lasts until its
    // time limit: that is when another master's command is seen.
    while (bytes.size() < buffer.size() && Clock::now() < deadline)
      changed_.wait_until(lock, deadline);
    return Deliver(buffer, std::move(bytes));
  }

  serialport::IoResult Write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    const support::Bytes frame(bytes.begin(), bytes.end());
    if (frame != frames_[counts_.writes % frames_.size()])
      ++counts_.frameOrderFaults;
    ++counts_.writes;
    if (Roll(100) < 4) {
      ++counts_.writeErrors;
      return {0, support::Error("write /dev/bus: adapter fault")};
    }
    Answer(frame);
    changed_.notify_all();
    return {bytes.size(), {}};
  }

  StreamDigest Delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
  }

  Counts counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  struct Reply {
    Clock::time_point due;
    support::Bytes bytes;
  };

  int Roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  support::Bytes RandomBytes(std::size_t n) {
    support::Bytes out(n);
    for (auto& b : out)
      b = static_cast<std::uint8_t>(Roll(256));
    return out;
  }

  // The device's answer: address and function code of the poll, then any bytes.
  void Answer(const support::Bytes& frame) {
    const int kind = Roll(100);
    if (kind < 20)
      return;  // no answer
    std::size_t length = 23;
    auto due = Clock::now() + std::chrono::microseconds(Roll(500));
    if (kind < 40) {
      ++counts_.partReplies;
      length = 2 + static_cast<std::size_t>(Roll(21));
    } else if (kind < 55) {
      ++counts_.lateReplies;
      due += times_.replyTimeout + std::chrono::microseconds(Roll(2000));
    } else {
      ++counts_.fullReplies;
    }
    support::Bytes bytes = RandomBytes(length);
    bytes[0] = frame[0];
    bytes[1] = frame[1];
    pending_.push_back({due, std::move(bytes)});
  }

  bool ReplyReady() const { return !pending_.empty() && pending_.front().due <= Clock::now(); }

  // The ready reply, or a first part of it; the rest follows at the next read.
  support::Bytes TakeReply(std::size_t room) {
    Reply& reply = pending_.front();
    const std::size_t most = std::min(room, reply.bytes.size());
    const std::size_t n =
        Roll(3) == 0 ? 1 + static_cast<std::size_t>(Roll(static_cast<int>(most))) : most;
    support::Bytes part(reply.bytes.begin(), reply.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    reply.bytes.erase(reply.bytes.begin(), reply.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    if (reply.bytes.empty())
      pending_.pop_front();
    return part;
  }

  // Present and absent in turns, each for a random time.
  bool MasterPresent() {
    const auto now = Clock::now();
    if (now >= phaseEnd_) {
      masterPresent_ = !masterPresent_;
      phaseEnd_ = now + std::chrono::nanoseconds(std::uniform_int_distribution<std::int64_t>(
                            0, times_.masterPhase.count())(rng_));
    }
    return masterPresent_;
  }

  // One of the program's own frames, sometimes with noise behind it.
  support::Bytes ForeignCommand() {
    support::Bytes bytes =
        frames_[static_cast<std::size_t>(Roll(static_cast<int>(frames_.size())))];
    if (Roll(4) == 0) {
      const support::Bytes tail = RandomBytes(static_cast<std::size_t>(Roll(20)));
      bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
    return bytes;
  }

  // Precondition for this and TakeReply: room >= 1.
  support::Bytes Noise(std::size_t room) {
    const int most = static_cast<int>(std::min<std::size_t>(room, 32));
    return RandomBytes(1 + static_cast<std::size_t>(Roll(most)));
  }

  serialport::IoResult Deliver(std::span<std::uint8_t> buffer, support::Bytes bytes) {
    const std::size_t n = std::min(buffer.size(), bytes.size());
    std::copy_n(bytes.begin(), n, buffer.begin());
    delivered_.Add(std::span(bytes).first(n));
    return {n, {}};
  }

  const Times times_;
  const std::vector<support::Bytes> frames_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::mt19937_64 rng_;
  std::deque<Reply> pending_;
  bool masterPresent_ = true;
  Clock::time_point phaseEnd_;
  StreamDigest delivered_;
  Counts counts_;
};

}  // namespace reliability
