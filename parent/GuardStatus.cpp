#include "parent/GuardStatus.h"

#include "parent/GuardClient.h"

#include <ostream>

namespace kelvara::parent {

int printGuardStatus(std::ostream& out, std::ostream& err) {
  GuardClient guard(err);
  sd_bus_message* reply = guard.call("Status", "");
  const char* text = nullptr;
  const bool read = reply != nullptr && sd_bus_message_read(reply, "s", &text) >= 0;
  if (read) out << text;
  sd_bus_message_unref(reply);
  return read ? 0 : 1;
}

}  // namespace kelvara::parent
