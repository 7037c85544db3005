#include "parent/GuardToday.h"

#include "parent/CommandTexts.h"

namespace kelvara::parent {

std::optional<GuardToday> askToday(GuardClient& guard) {
  sd_bus_message* reply = guard.call("Today", "");
  if (reply == nullptr) return std::nullopt;
  GuardToday today;
  const char* state = nullptr;
  int paused = 0;
  int exempt = 0;
  // The five values, or one structure of them.
  char type = 0;
  int result = sd_bus_message_peek_type(reply, &type, nullptr);
  const bool structure = result > 0 && type == SD_BUS_TYPE_STRUCT;
  if (structure) result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_STRUCT, "ubbus");
  if (result >= 0)
    result = sd_bus_message_read(reply, "ubbus", &today.remainingSeconds, &paused, &exempt, &today.requestId,
                                 &state);
  if (result >= 0) today.requestState = state;
  sd_bus_message_unref(reply);
  if (result < 0) return std::nullopt;
  today.paused = paused != 0;
  today.exempt = exempt != 0;
  return today;
}

std::string leftToday(const GuardToday& today) {
  return command_texts::leftToday(today.remainingSeconds, today.paused);
}

}  // namespace kelvara::parent
