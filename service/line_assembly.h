#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

// Whole lines out of the bytes of a pipe, each with its line feed, byte for
// byte as written: a line is handed on as soon as its line feed has come.
class LineAssembly {
 public:
  // A line this long without a line feed is handed on with one added: quorl's
  // lines are far shorter, and the service's memory stays bounded whatever
  // comes down the pipe.
  static constexpr std::size_t kLongestLine = std::size_t{64} * 1024;

  // The lines completed by `bytes`, in order.
  std::vector<std::string> Feed(std::string_view bytes);

  // The end of the pipe: a last line without its line feed (the writer ended
  // mid-line) with one added; nothing when the bytes ended with a whole line.
  std::optional<std::string> Finish();

 private:
  std::string partial_;
};

}  // namespace service
