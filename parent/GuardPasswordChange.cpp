/*
 * Gathers three answers and checks them here first, so the guard is asked only once the new
 * password is well formed and was typed the same way twice.
 */
#include "parent/GuardPasswordChange.h"

#include "budget/ParentPassword.h"

#include <ostream>

namespace kelvara::parent {

int changeGuardPassword(GuardLink& guard, const AskPassword& ask, std::ostream& out, std::ostream& err) {
  const auto current = ask("parent password: ");
  // A question whose answer did not come leaves the next one unasked, so the single test of second
  // below covers all three.
  const auto first = current ? ask("new parent password (1 to 8 digits): ") : std::nullopt;
  const auto second = first ? ask("the new password again: ") : std::nullopt;
  if (!second) {
    err << "kelvara: no password given\n";
    return 2;
  }
  if (!isParentPassword(*first)) {
    err << "kelvara: a parent password is 1 to 8 digits\n";
    return 2;
  }
  if (*first != *second) {
    err << "kelvara: the new passwords differ\n";
    return 2;
  }
  if (guard.setPassword(*current, *first)) {
    out << "the parent password is changed\n";
    return 0;
  }
  return guard.failed("the new password is no parent password");
}

}  // namespace kelvara::parent
