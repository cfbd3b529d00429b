#include "serialport/exit_release.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace serialport {
namespace detail {
namespace {

// The ports this process holds: a process-wide list by nature.
struct Registry {
  std::mutex mutex;
  std::vector<ExitRelease*> entries;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

ExitRelease::ExitRelease(std::function<void()> release) : release_(std::move(release)) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.entries.push_back(this);
}

ExitRelease::~ExitRelease() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  std::erase(registry.entries, this);
}

}  // namespace detail

void ReleasePortsForExit() {
  detail::Registry& registry = detail::TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Last taken, first given up, as at close: a port's device before its lock
  // file, so that a program that sees the file gone finds the device free.
  for (auto entry = registry.entries.rbegin(); entry != registry.entries.rend(); ++entry) {
    if (!std::exchange((*entry)->done_, true))
      (*entry)->release_();
  }
}

}  // namespace serialport
