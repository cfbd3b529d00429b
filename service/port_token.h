#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace service {

// The name a port gives its service (`quorl-NAME`) and its day files
// (`quorl-NAME-YYYY-MM-DD.log`): "COM3" and "\\.\COM3" give COM3; any other
// device path ("\\.\" or "\\?\" and a name) gives its name with every
// character but a letter or a digit written as '_' and two hex digits, so
// that two ports never share a token. Letters are upper-cased: Windows names
// devices, services and files without regard to case, so "com3" is COM3.
// Nothing when `port` is neither a COM name nor a device path.
std::optional<std::string> PortToken(std::string_view port);

// "quorl-" and the token.
std::string ServiceName(std::string_view token);

}  // namespace service
