#pragma once

#include <string>
#include <string_view>

namespace report {

// Text with &, <, >, " escaped for HTML.
std::string HtmlEscape(std::string_view text);

}  // namespace report
