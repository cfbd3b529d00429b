#pragma once

#include <functional>
#include <memory>

#include "quorl/command_line.h"
#include "serialport/port.h"

namespace quorl {

// Opens a port as the serial-port facility does; tests put pseudo-terminals behind it.
using PortOpener = std::function<serialport::OpenResult(const serialport::PortConfig&)>;

// The port the workers are to use: the configuration it was opened with and
// the open stream, which is empty when there is none.
struct WorkPort {
  serialport::PortConfig config;
  std::shared_ptr<serialport::PortStream> stream;
};

// Finds the port behind which a bus device answers: tries COM1 to COM14, on
// each port that opens probes the addresses 1, 2, 5 and 4, and accepts the
// first port where a device answers with its address, 'O' and 'K'. Returns the
// accepted port open and its configuration, or no stream and the
// configuration of COM14. The baud rate (and the name, overwritten) come from
// `options`.
WorkPort DetectPort(const PortOptions& options, const PortOpener& openPort);

// DetectPort on sp_com and sp_baud, its result stored: true when a port was
// accepted, which is then open in sp_rw and named by sp_cfg; false with sp_rw
// empty and sp_cfg naming COM14. Kept under its published name and effect;
// start-up itself calls DetectPort, which returns the port instead of storing it.
bool CheckCom();
bool CheckCom(const PortOpener& openPort);

}  // namespace quorl
