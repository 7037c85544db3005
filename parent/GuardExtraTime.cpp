/*
 * Answers the wish for more time, by giving minutes or by refusing the open request, each after
 * asking for the parent password.
 */
#include "parent/GuardExtraTime.h"

#include "parent/CommandTexts.h"

#include <ostream>

namespace kelvara::parent {

int giveExtraTime(GuardLink& guard, unsigned minutes, const AskPassword& ask, std::ostream& out,
                  std::ostream& err) {
  if (!guard.present()) return 1;
  const auto password = askParentPassword(ask, err);
  if (!password) return 2;
  // The minutes are not checked here: a number the guard finds Invalid comes back as this reason.
  if (!guard.give(*password, minutes)) return guard.failed(command_texts::kGiveInvalid);
  out << command_texts::gave(minutes) << "\n";
  // Asked after the gift, so it shows the new remainder; without an answer the gift still counts
  // and the status stays 0.
  if (const auto today = guard.today()) out << leftToday(*today) << "\n";
  return 0;
}

int refuseRequest(GuardLink& guard, const AskPassword& ask, std::ostream& out, std::ostream& err) {
  if (!guard.present()) return 1;
  const auto password = askParentPassword(ask, err);
  if (!password) return 2;
  if (!guard.refuse(*password)) return guard.failed(command_texts::kRefuseInvalid);
  out << command_texts::kRefused << "\n";
  return 0;
}

}  // namespace kelvara::parent
