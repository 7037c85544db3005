#pragma once

#include <string>

struct sd_bus;

namespace kelvara::guard {

// The system bus: the one that DBUS_SYSTEM_BUS_ADDRESS names, so that a private bus stands in for
// the machine's wherever one is named, else the machine's. Null, with the problem, when it cannot
// be reached.
sd_bus* openSystemBus(std::string& problem);

}  // namespace kelvara::guard
