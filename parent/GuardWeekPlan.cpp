#include "parent/GuardWeekPlan.h"

#include "parent/GuardClient.h"
#include "parent/GuardToday.h"
#include "parent/PasswordPrompt.h"
#include "parent/WeekPlanTable.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <ostream>

namespace kelvara::parent {

namespace {

// The guard's days are the machine's local days.
unsigned todayIso() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<unsigned>((local.tm_wday + 6) % 7 + 1);
}

std::optional<std::vector<unsigned>> askPlan(GuardClient& guard, std::ostream& err) {
  sd_bus_message* reply = guard.call("Plan", "");
  if (reply == nullptr) return std::nullopt;
  const void* data = nullptr;
  std::size_t size = 0;
  const int result = sd_bus_message_read_array(reply, SD_BUS_TYPE_UINT32, &data, &size);
  std::vector<unsigned> minutes;
  if (result >= 0 && size == 7 * sizeof(std::uint32_t)) {
    const auto* values = static_cast<const std::uint32_t*>(data);
    minutes.assign(values, values + 7);
  }
  sd_bus_message_unref(reply);
  if (minutes.empty()) {
    err << "kelvara: the guard's answer does not read\n";
    return std::nullopt;
  }
  return minutes;
}

}  // namespace

int printWeekPlan(std::ostream& out, std::ostream& err) {
  GuardClient guard(err);
  const auto plan = askPlan(guard, err);
  if (!plan) return 1;
  out << weekPlanTable(*plan, todayIso());
  return 0;
}

int setWeekPlan(unsigned minutes, const std::vector<unsigned>& weekdays, std::FILE* in, std::FILE* prompts,
                std::ostream& out, std::ostream& err) {
  GuardClient guard(err);
  if (!guard.present()) return 1;
  const auto password = askParentPassword(in, prompts, err);
  if (!password) return 2;
  sd_bus_message* request = guard.newCall("SetPlan");
  if (request == nullptr) return 1;
  const std::vector<std::uint32_t> days(weekdays.begin(), weekdays.end());
  int result = sd_bus_message_append(request, "su", password->c_str(), static_cast<std::uint32_t>(minutes));
  if (result >= 0)
    result =
        sd_bus_message_append_array(request, SD_BUS_TYPE_UINT32, days.data(), days.size() * sizeof days[0]);
  if (result < 0) {
    sd_bus_message_unref(request);
    err << "kelvara: no call to the guard\n";
    return 1;
  }
  sd_bus_message* reply = guard.call(request);
  if (reply == nullptr) return guard.failed("a budget is 0 to 999 minutes, on one or more weekdays");
  sd_bus_message_unref(reply);
  if (const auto plan = askPlan(guard, err)) out << weekPlanTable(*plan, todayIso());
  if (const auto today = askToday(guard)) out << leftToday(*today) << "\n";
  return 0;
}

}  // namespace kelvara::parent
