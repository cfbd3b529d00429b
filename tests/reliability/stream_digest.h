#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace reliability {

// A byte stream's length and an order-sensitive hash of it (FNV-1a, 64 bits):
// two streams that match in both lost, added and reordered nothing, without
// either being kept.
class StreamDigest {
 public:
  void Add(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
      hash_ = (hash_ ^ b) * 0x100000001b3ULL;
    }
    count_ += bytes.size();
  }

  std::uint64_t count() const { return count_; }
  std::uint64_t hash() const { return hash_; }
  friend bool operator==(const StreamDigest&, const StreamDigest&) = default;

 private:
  std::uint64_t count_ = 0;
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace reliability
