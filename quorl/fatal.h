#pragma once

#include <string_view>

namespace quorl {

// Logs `message`, writes "panic: <message>", an empty line and a trace of the
// calling thread to standard error, gives up the ports the process holds (as
// an ending signal does) and ends the process with status 2.
[[noreturn]] void FatalStop(std::string_view message);

}  // namespace quorl
