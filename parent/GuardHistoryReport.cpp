#include "parent/GuardHistoryReport.h"

#include "guard/linux/GuardBus.h"
#include "guard/linux/SystemBus.h"
#include "parent/HistoryChart.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace kelvara::parent {

int printGuardHistory(unsigned days, std::ostream& out, std::ostream& err) {
  std::string problem;
  sd_bus* bus = guard::openSystemBus(problem);
  if (bus == nullptr) {
    err << "kelvara: no guard answers: " << problem << "\n";
    return 1;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::vector<guard::DayRecord> records;
  int result =
      sd_bus_call_method(bus, guard::GuardBus::kName, guard::GuardBus::kPath, guard::GuardBus::kInterface,
                         "History", &error, &reply, "u", static_cast<std::uint32_t>(days));
  if (result >= 0) result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "(suuu)");
  while (result > 0) {
    const char* day = nullptr;
    std::uint32_t budget = 0;
    std::uint32_t used = 0;
    std::uint32_t restorations = 0;
    result = sd_bus_message_read(reply, "(suuu)", &day, &budget, &used, &restorations);
    if (result > 0)
      records.push_back(
          {day, static_cast<int>(budget), static_cast<int>(used), static_cast<int>(restorations)});
  }
  if (result >= 0) {
    out << historyChart(records);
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
