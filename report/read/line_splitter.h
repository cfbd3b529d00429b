#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace report {

// Receives each line, without its line end.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void OnLine(std::string_view line) = 0;
};

// Cuts a stream of UTF-8 text into lines, as logs are kept: a line ends at a
// line feed, with or without carriage returns before it. NUL bytes are what a
// rotation by truncation leaves: those at the start of a line are skipped, and
// a NUL after text ends that (cut) line. Only the first kMaxLine bytes of a
// longer line are kept, so memory stays bounded whatever the input.
class LineSplitter {
 public:
  static constexpr std::size_t kMaxLine = std::size_t{64} * 1024;

  explicit LineSplitter(LineSink& sink) : sink_(sink) {}

  void Feed(std::string_view bytes);
  // The end of the stream: a last line without a line end is passed on.
  void Finish();

 private:
  // Feed, for bytes with no NUL among them.
  void FeedWithoutNul(std::string_view bytes);
  void Append(std::string_view piece);
  void EndPartialLine();
  void Deliver(std::string_view line);
  bool AtLineStart() const { return partial_.empty() && !overlong_; }

  LineSink& sink_;
  std::string partial_;  // the line so far, when it runs over a Feed
  bool overlong_ = false;
};

}  // namespace report
