/*
 * Holds the count, with the parent password, or lets it go on, without one. Both confirm on out
 * and then ask the guard again for what is left today.
 */
#include "parent/GuardDayPause.h"

#include "parent/CommandTexts.h"

#include <ostream>

namespace kelvara::parent {

int pauseDay(GuardLink& guard, const AskPassword& ask, std::ostream& out, std::ostream& err) {
  if (!guard.present()) return 1;
  const auto password = askParentPassword(ask, err);
  if (!password) return 2;
  if (!guard.pauseDay(*password)) return guard.failed(command_texts::kPauseInvalid);
  out << command_texts::kPaused << "\n";
  // The pause is already in force, so a missing answer here drops the line but keeps the status 0.
  if (const auto today = guard.today()) out << leftToday(*today) << "\n";
  return 0;
}

// With no password to ask for, it does without present(): the call itself reports a guard that
// does not answer.
int resumeCount(GuardLink& guard, std::ostream& out) {
  if (!guard.resume()) return guard.failed(command_texts::kResumeInvalid);
  out << command_texts::kResumed << "\n";
  if (const auto today = guard.today()) out << leftToday(*today) << "\n";
  return 0;
}

}  // namespace kelvara::parent
