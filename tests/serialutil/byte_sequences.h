#pragma once

#include <cstddef>
#include <cstdint>

#include "support/bytes.h"

namespace testbytes {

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

}  // namespace testbytes
