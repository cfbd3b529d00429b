#include "report/read/line_splitter.h"

#include <cstring>

namespace report {

void LineSplitter::Feed(std::string_view bytes) {
  // One scan for NUL over the block: a log nearly never has one, and the
  // lines before the next NUL need only their line feeds found.
  while (!bytes.empty()) {
    const auto* nul = static_cast<const char*>(std::memchr(bytes.data(), '\0', bytes.size()));
    const std::size_t clean = nul ? static_cast<std::size_t>(nul - bytes.data()) : bytes.size();
    FeedWithoutNul(bytes.substr(0, clean));
    bytes.remove_prefix(clean);
    if (bytes.empty())
      return;
    // A NUL after text ends that (cut) line; those at the start of a line are skipped.
    if (!AtLineStart())
      EndPartialLine();
    const std::size_t text = bytes.find_first_not_of('\0');
    if (text == bytes.npos)
      return;
    bytes.remove_prefix(text);
  }
}

void LineSplitter::FeedWithoutNul(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto* newline = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    if (!newline) {
      Append(bytes);
      return;
    }
    const auto end = static_cast<std::size_t>(newline - bytes.data());
    const std::string_view piece = bytes.substr(0, end);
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
