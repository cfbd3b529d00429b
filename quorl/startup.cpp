#include "quorl/startup.h"

namespace quorl {

int RunProgram(int, char**) {
  return 0;
}

}  // namespace quorl
