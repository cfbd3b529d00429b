#pragma once

#include <memory>
#include <string>

#include "service/service_events.h"
#include "support/error.h"

namespace service {

// The source the service's messages carry in the Application event log.
inline constexpr const char* kEventSource = "quorl-service";

// Registers the source, its texts in `programPath`'s message table. Windows only.
support::Error AddEventSource(const std::string& programPath);
// Unregisters it. Windows only.
void RemoveEventSource();

// The service's messages into the Application event log. Windows only.
std::unique_ptr<ServiceEvents> EventLogEvents();

}  // namespace service
