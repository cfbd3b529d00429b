#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/read/line_splitter.h"

namespace report {

// Takes the bytes of one file (or of standard input), tells its encoding by
// its byte-order mark and passes UTF-8 on to the line splitter: UTF-8 with or
// without a mark, or UTF-16LE with its mark (what PowerShell's redirection
// writes). Unpaired surrogates become U+FFFD.
class TextDecoder {
 public:
  explicit TextDecoder(LineSplitter& out) : out_(out) {}

  void Feed(std::string_view bytes);
  void Finish();

 private:
  enum class Encoding { kUnknown, kUtf8, kUtf16Le };

  void Decide();
  void FeedUtf16(std::string_view bytes);
  void PutUnit(std::uint16_t unit);
  void PutCodePoint(std::uint32_t cp);

  LineSplitter& out_;
  Encoding encoding_ = Encoding::kUnknown;
  std::string head_;  // the first bytes, until the encoding is known
  int oddByte_ = -1;  // UTF-16: the first byte of a unit split between feeds
  std::uint16_t highSurrogate_ = 0;
  std::string utf8_;  // UTF-16: the converted text of one feed
};

}  // namespace report
