#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace service {

// One command line for CreateProcess and the service manager, from which the
// C runtime's and CommandLineToArgvW's reading gives back exactly `args`:
// an argument with a space, a tab or a quote, or an empty one, is quoted,
// and the backslashes before a quote doubled.
std::string WindowsCommandLine(const std::vector<std::string>& args);

// One argument, quoted as above when it must be.
std::string WindowsArgument(std::string_view arg);

}  // namespace service
