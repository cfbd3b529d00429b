#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <string>
#include <vector>

#include "report/platform_io.h"
#include "report/run_report.h"
#include "support/win32_text.h"

// The wide command line, so that file names in any script come through as
// written; everything after this point works in UTF-8.
int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i)
    args.push_back(support::Utf8FromWide(argv[i]));
  LocalFree(argv);
  report::UseBinaryStdin();
  return report::RunReport(
      args, {stdin, stdout, stderr, report::StderrIsTerminal(), report::StdoutIsTerminal()});
}
