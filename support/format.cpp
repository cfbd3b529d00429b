#include "support/format.h"
// Placeholder: the real formatter lands next.
namespace support {
std::string FormatArg::Text() const { return {}; }
std::string SprintfArgs(std::string_view f, std::initializer_list<FormatArg>) { return std::string(f); }
std::string JoinOperands(std::initializer_list<FormatArg>) { return {}; }
}  // namespace support
