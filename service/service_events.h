#pragma once

#include <string_view>

namespace service {

enum class EventKind { kInformation, kWarning, kError };

// Where the service's own messages go: the Application event log, or the
// console of `quorl-service run`; never quorl's log file, which holds
// quorl's lines only. Called from any of the service's threads.
class ServiceEvents {
 public:
  virtual ~ServiceEvents() = default;
  virtual void Report(EventKind kind, std::string_view text) = 0;
};

}  // namespace service
