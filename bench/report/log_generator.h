#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.h"

// Lines such as quorl writes on a busy bus, made a poll at a time: polls every
// two seconds with their replies (now and then short or missing), a second
// master's bursts with their conflicts and listening traffic, and bursts of
// failed reads. Deterministic. `troubled` adds what makes a summary's lists
// grow: device 2 silent for a while every five minutes, the port lost and back
// every hour, and quorl started again every six hours.
class LogGenerator {
 public:
  explicit LogGenerator(bool troubled = false);

  // Appends the next poll's lines, and what follows it, to `out`.
  void Next(std::string* out);
  // Seconds of log made so far.
  std::int64_t Seconds() const;

 private:
  void Line(std::int64_t t, std::string_view message, std::string* out) const;
  void Troubles(std::string* out);

  bool troubled_;
  std::vector<support::Bytes> frames_;
  std::mt19937 random_;
  std::int64_t t_;
  std::uint32_t poll_ = 0;
  bool started_ = false;
};

// Writes a log such as quorl writes on a busy bus: polls every two seconds
// with their replies (now and then short or missing), a second master's
// bursts with their conflicts and listening traffic, and bursts of failed
// reads. Deterministic; stops once `bytes` have been written.
bool GenerateLog(const std::string& path, std::uint64_t bytes);

// The log of `megabytes` at `path` for a benchmark named `bench`: generated on
// the first run and reused while its size fits. False (said on standard
// error) when it cannot be written.
bool LogOfSize(const std::string& path, std::uint64_t megabytes, const char* bench);
