#include "report/read/line_splitter.h"

#include <cstring>

namespace report {

void LineSplitter::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (AtLineStart()) {
      const std::size_t text = bytes.find_first_not_of('\0');
      if (text == bytes.npos)
        return;
      bytes.remove_prefix(text);
    }
    const auto* newline = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    const std::size_t end =
        newline ? static_cast<std::size_t>(newline - bytes.data()) : bytes.size();
    std::string_view piece = bytes.substr(0, end);
    if (const void* nul = std::memchr(piece.data(), '\0', piece.size())) {
      const auto cut = static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data());
      Append(piece.substr(0, cut));
      EndPartialLine();
      bytes.remove_prefix(cut);
      continue;
    }
    if (!newline) {
      Append(piece);
      return;
    }
    if (AtLineStart()) {
      Deliver(piece);  // the common case: a whole line within one Feed, not copied
    } else {
      Append(piece);
      EndPartialLine();
    }
    bytes.remove_prefix(end + 1);
  }
}

void LineSplitter::Finish() {
  if (!AtLineStart())
    EndPartialLine();
}

void LineSplitter::Append(std::string_view piece) {
  const std::size_t room = kMaxLine - partial_.size();
  if (piece.size() > room) {
    piece = piece.substr(0, room);
    overlong_ = true;
  }
  partial_.append(piece);
}

void LineSplitter::EndPartialLine() {
  Deliver(partial_);
  partial_.clear();
  overlong_ = false;
}

void LineSplitter::Deliver(std::string_view line) {
  if (line.size() > kMaxLine)
    line = line.substr(0, kMaxLine);
  // Every carriage return at the end: a log converted to CRLF twice has two.
  while (line.ends_with('\r'))
    line.remove_suffix(1);
  sink_.OnLine(line);
}

}  // namespace report
