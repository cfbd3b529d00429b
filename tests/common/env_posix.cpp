#include <stdlib.h>
#include <time.h>

#include "tests/common/env.h"

// Only ever called on a test's main thread before it starts any other, hence
// the NOLINTs for functions that are not thread-safe.
namespace fixtures {

void SetEnv(const char* name, const char* value) {
  ::setenv(name, value, 1);  // NOLINT(concurrency-mt-unsafe)
}

void UnsetEnv(const char* name) {
  ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
}

void ReloadTimeZone() {
  ::tzset();
}

}  // namespace fixtures
