#include "quorl/startup.h"

int main(int argc, char** argv) {
  return quorl::RunProgram(argc, argv);
}
