/*
 * Changes whether the guard counts an account, in the order the commands share: find the guard,
 * ask for the password, make the call, then print the outcome or turn the refusal into an exit
 * status.
 */
#include "parent/GuardAccounts.h"

#include <ostream>

namespace kelvara::parent {

int setAccountExempt(GuardLink& guard, const std::string& user, bool exempt, const AskPassword& ask,
                     std::ostream& out, std::ostream& err) {
  if (!guard.present()) return 1;
  const auto password = askParentPassword(ask, err);
  if (!password) return 2;
  if (!guard.setExempt(*password, user, exempt)) {
    // Kept in a local, since failed() takes a plain pointer that must stay valid during the call.
    const std::string reason = "no account on this machine is named '" + user + "'";
    return guard.failed(reason.c_str());
  }
  out << user << (exempt ? " is exempt: the guard does not count its time\n" : " is counted again\n");
  return 0;
}

}  // namespace kelvara::parent
