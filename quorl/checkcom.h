#pragma once

#include <functional>

#include "serialport/port.h"

namespace quorl {

// Opens a port as the serial-port facility does; tests put pseudo-terminals behind it.
using PortOpener = std::function<serialport::OpenResult(const serialport::PortConfig&)>;

// Finds the port behind which a bus device answers: tries COM1 to COM14, on
// each port that opens probes the addresses 1, 2, 5 and 4, and accepts the
// first port where a device answers with its address, 'O' and 'K'. True: the
// port is open in sp_rw and sp_cfg names it. False: sp_rw is empty and sp_cfg
// names COM14.
bool CheckCom();
bool CheckCom(const PortOpener& openPort);

}  // namespace quorl
