#pragma once

#include <string>
#include <string_view>

namespace support {

// The text in double quotes with special characters escaped (printf's %q):
// \" \\ \a \b \f \n \r \t \v, \xHH for other control bytes, DEL and each byte
// that is not part of valid UTF-8; printable characters pass as they are.
std::string Quote(std::string_view text);

}  // namespace support
