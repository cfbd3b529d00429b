#pragma once

#include "bench/soak/bus_check.h"
#include "bench/soak/bus_record.h"
#include "bench/soak/check_row.h"
#include "bench/soak/quorl_log.h"

namespace soak {

// Each unplug gives one OpenCom:Lost: after it and one OpenCom:Back: after
// its plug-in, in turn.
CheckRow CheckUnplugs(const BusRecord& record, const QuorlLog& log);

// Each conflict quorl logs follows a listening read that begins with one of
// its commands, and each clearing comes 1 to 2 log seconds after the last
// such read (or at the first quiet read once the port is back, when it was
// away meanwhile). How many of the second master's bursts led to a conflict,
// and what began each, are figures.
CheckRow CheckConflicts(const BusRecord& record, const QuorlLog& log, const BusFindings& bus);

// Each outage is a gap in that device's answers and nothing else: no answer
// of it to a poll heard while it was out, answers again after, and no port
// lost in it but by an unplug.
CheckRow CheckOutages(const BusRecord& record, const QuorlLog& log);

}  // namespace soak
