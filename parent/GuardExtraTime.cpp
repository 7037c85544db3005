#include "parent/GuardExtraTime.h"

#include "parent/CommandTexts.h"
#include "parent/GuardClient.h"
#include "parent/GuardToday.h"
#include "parent/PasswordPrompt.h"

#include <cstdint>
#include <ostream>

namespace kelvara::parent {

int giveExtraTime(unsigned minutes, std::FILE* in, std::FILE* prompts, std::ostream& out, std::ostream& err) {
  GuardClient guard(err);
  if (!guard.present()) return 1;
  const auto password = askParentPassword(in, prompts, err);
  if (!password) return 2;
  sd_bus_message* reply = guard.call("Give", "su", password->c_str(), static_cast<std::uint32_t>(minutes));
  if (reply == nullptr) return guard.failed(command_texts::kGiveInvalid);
  sd_bus_message_unref(reply);
  out << command_texts::gave(minutes) << "\n";
  if (const auto today = askToday(guard)) out << leftToday(*today) << "\n";
  return 0;
}

int refuseRequest(std::FILE* in, std::FILE* prompts, std::ostream& out, std::ostream& err) {
  GuardClient guard(err);
  if (!guard.present()) return 1;
  const auto password = askParentPassword(in, prompts, err);
  if (!password) return 2;
  sd_bus_message* reply = guard.call("Refuse", "s", password->c_str());
  if (reply == nullptr) return guard.failed(command_texts::kRefuseInvalid);
  sd_bus_message_unref(reply);
  out << command_texts::kRefused << "\n";
  return 0;
}

}  // namespace kelvara::parent
