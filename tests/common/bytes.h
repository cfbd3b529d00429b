#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/bytes.h"

// Byte sequences that tests build and cut.
namespace fixtures {

// n bytes counting up from `first`, so misplaced or reordered bytes show.
inline support::Bytes Sequence(std::uint8_t first, std::size_t n) {
  support::Bytes out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

inline support::Bytes Concat(const support::Bytes& a, const support::Bytes& b) {
  support::Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Up to `size` bytes from `at` (fewer at the end, none beyond it).
inline support::Bytes Slice(const support::Bytes& bytes, std::size_t at, std::size_t size) {
  if (at >= bytes.size())
    return {};
  const auto part = std::span(bytes).subspan(at, std::min(size, bytes.size() - at));
  return support::Bytes(part.begin(), part.end());
}

}  // namespace fixtures
