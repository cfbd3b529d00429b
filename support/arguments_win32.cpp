#include <windows.h>

#include <shellapi.h>

#include "support/arguments.h"
#include "support/win32_text.h"

namespace support {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr)  // no memory for the split: the narrow arguments are all there is
    return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i)
    args.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace support
