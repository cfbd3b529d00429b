#include "support/ending_signals.h"

namespace support {

// The system closes the handles of a process that ends, however it ends.
void RunBeforeEndingSignals(std::function<void()>) {}

}  // namespace support
