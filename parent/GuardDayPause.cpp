#include "parent/GuardDayPause.h"

#include "parent/CommandTexts.h"
#include "parent/GuardClient.h"
#include "parent/GuardToday.h"
#include "parent/PasswordPrompt.h"

#include <ostream>

namespace kelvara::parent {

int pauseDay(std::FILE* in, std::FILE* prompts, std::ostream& out, std::ostream& err) {
  GuardClient guard(err);
  if (!guard.present()) return 1;
  const auto password = askParentPassword(in, prompts, err);
  if (!password) return 2;
  sd_bus_message* reply = guard.call("PauseDay", "s", password->c_str());
  if (reply == nullptr) return guard.failed(command_texts::kPauseInvalid);
  sd_bus_message_unref(reply);
  out << command_texts::kPaused << "\n";
  if (const auto today = askToday(guard)) out << leftToday(*today) << "\n";
  return 0;
}

int resumeCount(std::ostream& out, std::ostream& err) {
  GuardClient guard(err);
  sd_bus_message* reply = guard.call("Resume", "");
  if (reply == nullptr) return guard.failed(command_texts::kResumeInvalid);
  sd_bus_message_unref(reply);
  out << command_texts::kResumed << "\n";
  if (const auto today = askToday(guard)) out << leftToday(*today) << "\n";
  return 0;
}

}  // namespace kelvara::parent
