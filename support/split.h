#pragma once

#include <string_view>
#include <vector>

namespace support {

// The pieces of `text` between separators. Every separator splits, so an
// empty text or two separators in a row give empty pieces.
std::vector<std::string_view> SplitAt(std::string_view text, char separator);

}  // namespace support
