#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string_view>

#include "report/read/line_splitter.h"
#include "report/read/progress.h"
#include "report/read/text_decoder.h"
#include "support/error.h"

namespace report {

// How much of a log one read takes, in one report and in --follow alike.
inline constexpr std::size_t kReadSize = 1 << 20;

// The reading pipeline of one input: its bytes, in any encoding the report
// reads, decoded to UTF-8 and cut into lines for `sink`.
class LogReader {
 public:
  explicit LogReader(LineSink& sink) : splitter_(sink), decoder_(splitter_) {}
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  void Feed(std::string_view bytes) { decoder_.Feed(bytes); }
  // The end of the input: a last line without its line end is passed on.
  void Finish() { decoder_.Finish(); }

 private:
  LineSplitter splitter_;
  TextDecoder decoder_;
};

// Reads `in` to its end into `sink`, a buffer at a time, advancing `progress`
// (may be nullptr). What was read before a failure still counts: a log cut
// short is a log.
support::Error ReadLog(std::FILE* in, LineSink& sink, std::span<char> buffer,
                       Progress* progress = nullptr);

}  // namespace report
