#include "guard/linux/SystemBus.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>

namespace kelvara::guard {

sd_bus* openSystemBus(std::string& problem) {
  sd_bus* bus = nullptr;
  int result = 0;
  if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    result = sd_bus_new(&bus);
    if (result >= 0) result = sd_bus_set_address(bus, address);
    if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0) result = sd_bus_start(bus);
  } else {
    result = sd_bus_open_system(&bus);
  }
  if (result < 0) {
    problem = std::string("cannot reach the system bus: ") + std::strerror(-result);
    return sd_bus_flush_close_unref(bus);
  }
  return bus;
}

}  // namespace kelvara::guard
