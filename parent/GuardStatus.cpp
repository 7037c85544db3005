#include "parent/GuardStatus.h"

#include "guard/linux/GuardBus.h"
#include "guard/linux/SystemBus.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <ostream>
#include <string>

namespace kelvara::parent {

int printGuardStatus(std::ostream& out, std::ostream& err) {
  std::string problem;
  sd_bus* bus = guard::openSystemBus(problem);
  if (bus == nullptr) {
    err << "kelvara: no guard answers: " << problem << "\n";
    return 1;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const char* text = nullptr;
  // Never starts a service: a guard that is not running is the news.
  int result = sd_bus_call_method(bus, guard::GuardBus::kName, guard::GuardBus::kPath,
                                  guard::GuardBus::kInterface, "Status", &error, &reply, "");
  if (result >= 0) result = sd_bus_message_read(reply, "s", &text);
  if (result >= 0) {
    out << text;
  } else {
    err << "kelvara: no guard answers (is kelvara-guard.service running?): "
        << (sd_bus_error_is_set(&error) ? error.message : std::strerror(-result)) << "\n";
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return result >= 0 ? 0 : 1;
}

}  // namespace kelvara::parent
