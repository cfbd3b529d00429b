#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace report {

// "quorl-report: reading week.log 42%" on one terminal line, rewritten as
// the percentage grows and wiped at the end. Shown only for large files.
class Progress {
 public:
  // Files smaller than this are read too fast to need it.
  static constexpr std::uint64_t kMinimumSize = 32ULL << 20;

  // `err` nullptr: no progress is shown.
  Progress(std::FILE* err, std::string name, std::uint64_t size);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Advance(std::uint64_t bytes);

 private:
  std::FILE* err_;
  std::string name_;
  std::uint64_t size_;
  std::uint64_t done_ = 0;
  int shown_ = -1;
};

}  // namespace report
