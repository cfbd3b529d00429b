/*
 * Rebuilds argc and argv from the program's argument strings and runs the program on them.
 */
#include <string>
#include <vector>

#include "quorl/startup.h"
#include "support/arguments.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = support::ProgramArguments(argc, argv);
  std::vector<char*> words;
  words.reserve(args.size() + 1);
  for (std::string& arg : args)
    words.push_back(arg.data());
  // Ends the list as argv must end; argc leaves it out.
  words.push_back(nullptr);
  return quorl::RunProgram(static_cast<int>(args.size()), words.data());
}
