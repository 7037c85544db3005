#include "parent/GuardHistoryReport.h"

#include "parent/GuardClient.h"
#include "parent/HistoryChart.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace kelvara::parent {

int printGuardHistory(unsigned days, std::ostream& out, std::ostream& err) {
  GuardClient guard(err);
  sd_bus_message* reply = guard.call("History", "u", static_cast<std::uint32_t>(days));
  if (reply == nullptr) return 1;
  std::vector<guard::DayRecord> records;
  int result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "(suuuu)");
  while (result > 0) {
    const char* day = nullptr;
    std::uint32_t budget = 0;
    std::uint32_t used = 0;
    std::uint32_t restorations = 0;
    std::uint32_t extra = 0;
    result = sd_bus_message_read(reply, "(suuuu)", &day, &budget, &used, &restorations, &extra);
    if (result > 0)
      records.push_back({day, static_cast<int>(budget), static_cast<int>(used),
                         static_cast<int>(restorations), static_cast<int>(extra)});
  }
  sd_bus_message_unref(reply);
  if (result < 0) {
    err << "kelvara: the guard's answer does not read\n";
    return 1;
  }
  out << historyChart(records);
  return 0;
}

}  // namespace kelvara::parent
