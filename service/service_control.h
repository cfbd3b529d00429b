#pragma once

#include <cstdio>

#include "service/command_line.h"

namespace service {

// The account the services run as: it opens serial ports as any user may,
// and is granted the folders it writes at install; it has no right on the
// network and no administrator's.
inline constexpr const char* kServiceAccount = "NT AUTHORITY\\LocalService";

// `quorl-service install|remove|list`: what was done goes to `out`, a
// failure to `err`. Returns the exit status: 0, or 1 on a failure. Windows only.
int InstallService(const ServiceCommand& command, std::FILE* out, std::FILE* err);
int RemoveService(const ServiceCommand& command, std::FILE* out, std::FILE* err);
int ListServices(std::FILE* out, std::FILE* err);

// `quorl-service run`: as the service the service manager started, or in a
// console until Ctrl-C. Returns the exit status. Windows only.
int RunService(const ServiceCommand& command);

}  // namespace service
