#pragma once

#include <string>
#include <vector>

namespace support {

// The program's command line as UTF-8 texts, the program path first. Windows
// hands main() its arguments in the console's code page, which has no room
// for most letters (a Chinese folder or port name would come as "??"); there
// they are taken from the wide command line instead.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace support
