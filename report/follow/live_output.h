#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "report/summary/summary.h"
#include "support/error.h"

namespace report {

// What the follower shows while it follows. It is given the figures once all
// that was written has been read, and from then on whenever it is due.
class LiveOutput {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~LiveOutput() = default;
  // When it next wants the figures.
  virtual Clock::time_point NextUpdate() const = 0;
  virtual void Update(const Summary& summary, Clock::time_point now) = 0;
  // Between two reads while what the log held is read, before anything is
  // shown: a Ctrl-Z is taken at once rather than once all of it is read.
  virtual void Attend() {}
  // The figures where following ended, for an output that others read after
  // the end (a file that stays behind).
  virtual void Finish(const Summary& /*summary*/) {}
  // Set once it can no longer write (the reader of a pipe gone): following
  // ends, as nothing would see it.
  virtual support::Error WriteError() const { return {}; }
};

// The figures in one short line, for a file, a pipe or a terminal that takes
// no VT sequences, for example (on one line)
//   2026-12-16T07:26:42 lines 75 polls 8 answered 1:100.0% 2:100.0% conflicts 0 port-lost 1
//   read-errors 15
// the last log line's time ("-" before quorl's first), every line read, the
// polls written, each device's answers over its polls sent, the conflicts, the
// times the port was lost and the failed listening reads. Scripts read it: a
// new figure goes at the end.
std::string StatusLine(const Summary& summary);

// Writes the status line every `period`, unless it is the one written last.
class StatusLines : public LiveOutput {
 public:
  static constexpr std::chrono::seconds kPeriod{5};

  explicit StatusLines(std::FILE* out, std::chrono::milliseconds period = kPeriod)
      : out_(out), period_(period) {}

  Clock::time_point NextUpdate() const override { return next_; }
  void Update(const Summary& summary, Clock::time_point now) override;
  support::Error WriteError() const override { return writeError_; }

 private:
  std::FILE* out_;
  std::chrono::milliseconds period_;
  Clock::time_point next_ = Clock::time_point::min();
  std::string written_;
  support::Error writeError_;
};

// Several outputs, each given the figures when it is due.
class LiveOutputs : public LiveOutput {
 public:
  void Add(std::unique_ptr<LiveOutput> output) { outputs_.push_back(std::move(output)); }

  Clock::time_point NextUpdate() const override;
  void Update(const Summary& summary, Clock::time_point now) override;
  void Attend() override;
  void Finish(const Summary& summary) override;
  support::Error WriteError() const override;

 private:
  std::vector<std::unique_ptr<LiveOutput>> outputs_;
};

}  // namespace report
