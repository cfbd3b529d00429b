#include <stdlib.h>
#include <time.h>

#include "tests/common/env.h"

namespace fixtures {

void SetEnv(const char* name, const char* value) {
  _putenv_s(name, value);
}

void UnsetEnv(const char* name) {
  _putenv_s(name, "");  // an empty value removes the variable
}

void ReloadTimeZone() {
  _tzset();
}

}  // namespace fixtures
