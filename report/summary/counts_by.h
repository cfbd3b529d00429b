#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace report {

// Counts indexed by the values of an enumeration, 0 to N - 1.
template <class Enum, std::size_t N>
struct CountsBy {
  std::array<std::int64_t, N> counts{};

  std::int64_t& operator[](Enum e) { return counts[static_cast<std::size_t>(e)]; }
  std::int64_t operator[](Enum e) const { return counts[static_cast<std::size_t>(e)]; }
  std::int64_t& operator[](std::size_t i) { return counts[i]; }
  std::int64_t operator[](std::size_t i) const { return counts[i]; }
  static constexpr std::size_t size() { return N; }
  auto begin() const { return counts.begin(); }
  auto end() const { return counts.end(); }

  void Add(const CountsBy& other) {
    for (std::size_t i = 0; i < N; ++i)
      counts[i] += other.counts[i];
  }
  std::int64_t Total() const {
    std::int64_t total = 0;
    for (const std::int64_t n : counts)
      total += n;
    return total;
  }

  bool operator==(const CountsBy&) const = default;
};

// Whether each row of `names` is the one of its own value: a table that
// names every value of an enumeration once, in its order.
template <class Row, std::size_t N, class Value>
constexpr bool EachRowInItsPlace(const Row (&names)[N], Value Row::*value) {
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(names[i].*value) != i)
      return false;
  return true;
}

// Whether the places that `place` gives the rows of `names` are 0 to N - 1,
// each once: another order of the same rows.
template <class Row, std::size_t N>
constexpr bool EachPlaceOnce(const Row (&names)[N], std::size_t Row::*place) {
  for (std::size_t p = 0; p < N; ++p) {
    std::size_t rows = 0;
    for (std::size_t i = 0; i < N; ++i)
      rows += names[i].*place == p ? 1 : 0;
    if (rows != 1)
      return false;
  }
  return true;
}

}  // namespace report
